import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs as Dialogs
import Qt.labs.platform as Platform
import QtQuick.Window
import com.decoder 1.0
import com.controller 1.0
import KestrumAPP

ApplicationWindow {
    id: mainWindow
    objectName: "mainWindow"
    x: 5
    y: 35
    width: 680
    height: 700
    visible: true
    title: qsTr("TAVO NUMA Watermark Decode Tool")

    // The watermark text of the running or last request, as handed to the decoder.
    property string requestedWatermark: ""

    Controller {
        id: decodeController
        objectName: "decodeController"
    }

    // The characters the library decoded: its first blank-separated word, upper-cased, at most eight of them.
    function decodedCharacters() {
        const words = requestedWatermark.trim().split(/\s+/)
        return words[0].toUpperCase().substring(0, 8)
    }

    function resultImages() {
        return [resultImageChar1, resultImageChar2, resultImageChar3, resultImageChar4,
                resultImageChar5, resultImageChar6, resultImageChar7, resultImageChar8]
    }

    function clearImages() {
        const images = resultImages()
        for (let i = 0; i < images.length; ++i)
            images[i].source = ""
    }

    function setControlsEnabled(enabled) {
        watermarkInput.enabled = enabled
        audioPathInput.enabled = enabled
        selectAudioFile.enabled = enabled
        startDecode.enabled = enabled
        clearInput.enabled = enabled
    }

    function setProgressLetters(running) {
        progressBarCharD1.text = running ? "D" : ""
        progressBarCharE.text = running ? "E" : ""
        progressBarCharC.text = running ? "C" : ""
        progressBarRight.running = running
        progressBarCharD2.text = running ? "D" : ""
        progressBarCharI.text = running ? "I" : ""
        progressBarCharN.text = running ? "N" : ""
        progressBarCharG.text = running ? "G" : ""
    }

    // Writes a field's text to the controller when the user typed without finishing the edit (e.g. went straight
    // to Start), so nothing typed is lost.
    function commitPendingEdits() {
        if (watermarkInput.edited)
            watermarkInput.commit()
        if (audioPathInput.edited)
            audioPathInput.commit()
    }

    function showCompletion() {
        displayStatus.text = qsTr("Decoding completed, please confirm the result...")
        setProgressLetters(false)
        displayResult1.text = qsTr("Decode result as follow: ")
        displayResult2.text = decodeController.getDecodeResult()
        setControlsEnabled(true)
    }

    function finishCompletion() {
        closeClickedText.text = ""
        decodeStateTimer.stop()
        if (closeClickedText.state === "on")
            Qt.quit()
    }

    onClosing: (close) => {
        if (progressBarRight.running) {
            close.accepted = false
            closeClickedText.text = qsTr("Application will be closed after decoding finished...")
            closeClickedText.state = "on"
        }
    }

    Timer {
        id: decodeStateTimer
        objectName: "decodeStateTimer"
        interval: 100
        repeat: true
        running: false

        signal decodeCompleteWithNoAns()
        signal decodeCompleteWithAns()

        onTriggered: {
            if (decodeController.getDecodeState() === 1)
                decodeCompleteWithNoAns()
            else if (decodeController.getDecodeState() === 2)
                decodeCompleteWithAns()
        }

        onDecodeCompleteWithNoAns: {
            showCompletion()
            finishCompletion()
        }

        onDecodeCompleteWithAns: {
            showCompletion()
            const characters = decodedCharacters()
            const images = resultImages()
            for (let i = 0; i < images.length; ++i)
                images[i].source = i < characters.length ? PictureLocator.url("wmDbWithErr/" + characters[i] + ".png") : ""
            finishCompletion()
        }
    }

    Dialogs.FileDialog {
        id: fileDialog
        objectName: "fileDialog"
        title: qsTr("Please choose an audio file")
        currentFolder: Platform.StandardPaths.writableLocation(Platform.StandardPaths.DocumentsLocation)
        nameFilters: [qsTr("Audio files (*.wav)")]
        onAccepted: decodeController.audioPathInput = selectedFile.toString()
    }

    Rectangle {
        id: titleBand
        width: parent.width
        height: 85

        Row {
            width: 680
            height: 85
            anchors.centerIn: parent

            Image {
                objectName: "titleImage"
                width: parent.width
                height: parent.height
                source: PictureLocator.url("decodeToolLabel.png")
            }
        }
    }

    Item {
        id: mainColumn
        width: 640
        height: 600
        anchors.top: titleBand.bottom
        anchors.horizontalCenter: parent.horizontalCenter

        Column {
            width: parent.width

            Repeater {
                model: [
                    qsTr("Steps for usage:"),
                    qsTr("    1. Input your embeded watermark."),
                    qsTr("    2. Click |Select file...| button, choose your audio file."),
                    qsTr("    3. Click |Start decode| button, start decoding process."),
                    qsTr("    4. Wait for decoding result..."),
                    qsTr("    (If there is no matching watermark, the decoder will take longer to decode.)")
                ]
                delegate: Item {
                    required property string modelData
                    width: 640
                    height: 30

                    Text {
                        anchors.fill: parent
                        horizontalAlignment: Text.AlignLeft
                        verticalAlignment: Text.AlignVCenter
                        color: "darkgrey"
                        text: modelData
                    }
                }
            }

            Row {
                width: 640
                height: 30

                Label {
                    width: 100
                    height: parent.height
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    text: qsTr("Your watermark: ")
                }

                TextField {
                    id: watermarkInput
                    objectName: "watermarkInput"
                    width: 530
                    height: parent.height
                    font.bold: true
                    color: "#00b5e2"
                    placeholderText: qsTr("Example: TAVONUMA")
                    text: decodeController.watermarkInput.toUpperCase()

                    property bool edited: false

                    // The controller keeps the text as typed; the field shows it upper-cased. Only typed changes
                    // are written back (a mere focus change must not replace the typed text by the shown one), and
                    // re-binding after the write shows the upper-cased text even when the value did not change.
                    function commit() {
                        decodeController.watermarkInput = text
                        follow()
                    }
                    function follow() {
                        edited = false
                        text = Qt.binding(function() { return decodeController.watermarkInput.toUpperCase() })
                    }

                    onTextEdited: edited = true
                    onEditingFinished: if (edited) commit()
                }
            }

            Row {
                width: 640
                height: 30

                Label {
                    width: 100
                    height: parent.height
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    text: qsTr("Your audio path: ")
                }

                TextField {
                    id: audioPathInput
                    objectName: "audioPathInput"
                    width: 430
                    height: parent.height
                    font.bold: true
                    color: "#00b5e2"
                    placeholderText: qsTr("Please click |select file...| button")
                    text: decodeController.audioPathInput

                    property bool edited: false

                    function commit() {
                        decodeController.audioPathInput = text
                        follow()
                    }
                    function follow() {
                        edited = false
                        text = Qt.binding(function() { return decodeController.audioPathInput })
                    }

                    onTextEdited: edited = true
                    onEditingFinished: if (edited) commit()
                }

                Button {
                    id: selectAudioFile
                    objectName: "selectAudioFile"
                    width: 100
                    height: parent.height
                    text: qsTr("Select file...")
                    onClicked: fileDialog.open()
                }
            }

            Row {
                width: 640
                height: 35

                Button {
                    id: startDecode
                    objectName: "startDecode"
                    width: 210
                    height: parent.height
                    text: qsTr("Start decode")

                    onClicked: {
                        commitPendingEdits()
                        setControlsEnabled(false)
                        displayStatus.text = qsTr("Starting decode, please wait for the result...")
                        clearImages()
                        setProgressLetters(true)
                        decodeController.guiSetDecodeState()
                        requestedWatermark = decodeController.watermarkInput
                        decodeController.operate(decodeController.watermarkInput, decodeController.audioPathInput)
                        displayResult1.text = ""
                        displayResult2.text = ""
                        decodeStateTimer.restart()
                    }
                }

                Rectangle {
                    width: 420
                    height: startDecode.height
                    border.color: "darkgrey"

                    Text {
                        width: 60
                        height: parent.height
                        anchors.left: parent.left
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        text: qsTr("Status: ")
                    }

                    Text {
                        id: displayStatus
                        objectName: "displayStatus"
                        anchors.centerIn: parent
                        text: ""
                    }
                }
            }

            Item {
                width: 500
                height: 30

                Label {
                    id: displayResult1
                    objectName: "displayResult1"
                    width: 640
                    height: parent.height
                    horizontalAlignment: Text.AlignLeft
                    verticalAlignment: Text.AlignVCenter
                    color: "#00b5e2"
                    font.pointSize: 10
                    font.bold: true
                }
            }

            Item {
                width: 500
                height: 30

                // Every sentence stays inside the window: a long one (a long watermark, the library failure) wraps
                // onto a second line and the font shrinks as far as the row's height needs.
                Label {
                    id: displayResult2
                    objectName: "displayResult2"
                    width: 640
                    height: parent.height
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    color: "#00b5e2"
                    font.pointSize: 10
                    font.bold: true
                    wrapMode: Text.Wrap
                    fontSizeMode: Text.Fit
                    minimumPointSize: 6
                    elide: Text.ElideRight
                }
            }

            Item {
                id: decodeProgressBar
                width: parent.width
                height: 200

                Row {
                    anchors.fill: parent

                    Label {
                        id: progressBarCharD1
                        objectName: "progressBarCharD1"
                        width: 80; height: 200
                        verticalAlignment: Text.AlignVCenter
                        color: "grey"; font.pointSize: 60; font.bold: true
                        Image { id: resultImageChar1; objectName: "resultImageChar1"; anchors.fill: parent }
                    }
                    Label {
                        id: progressBarCharE
                        objectName: "progressBarCharE"
                        width: 80; height: 200
                        horizontalAlignment: Text.AlignHCenter; verticalAlignment: Text.AlignVCenter
                        color: "grey"; font.pointSize: 60; font.bold: true
                        Image { id: resultImageChar2; objectName: "resultImageChar2"; anchors.fill: parent }
                    }
                    Label {
                        id: progressBarCharC
                        objectName: "progressBarCharC"
                        width: 80; height: 200
                        horizontalAlignment: Text.AlignHCenter; verticalAlignment: Text.AlignVCenter
                        color: "grey"; font.pointSize: 60; font.bold: true
                        Image { id: resultImageChar3; objectName: "resultImageChar3"; anchors.fill: parent }
                    }
                    Label {
                        id: progressBarCharO
                        objectName: "progressBarCharO"
                        width: 80; height: 200
                        horizontalAlignment: Text.AlignHCenter; verticalAlignment: Text.AlignVCenter
                        color: "grey"; font.pointSize: 60; font.bold: true
                        Image { id: resultImageChar4; objectName: "resultImageChar4"; anchors.fill: parent }
                    }
                    Label {
                        id: progressBarCharD2
                        objectName: "progressBarCharD2"
                        width: 80; height: 200
                        horizontalAlignment: Text.AlignHCenter; verticalAlignment: Text.AlignVCenter
                        color: "grey"; font.pointSize: 60; font.bold: true
                        Image { id: resultImageChar5; objectName: "resultImageChar5"; anchors.fill: parent }
                    }
                    Label {
                        id: progressBarCharI
                        objectName: "progressBarCharI"
                        width: 80; height: 200
                        horizontalAlignment: Text.AlignHCenter; verticalAlignment: Text.AlignVCenter
                        color: "grey"; font.pointSize: 60; font.bold: true
                        Image { id: resultImageChar6; objectName: "resultImageChar6"; anchors.fill: parent }
                    }
                    Label {
                        id: progressBarCharN
                        objectName: "progressBarCharN"
                        width: 80; height: 200
                        horizontalAlignment: Text.AlignHCenter; verticalAlignment: Text.AlignVCenter
                        color: "grey"; font.pointSize: 60; font.bold: true
                        Image { id: resultImageChar7; objectName: "resultImageChar7"; anchors.fill: parent }
                    }
                    Label {
                        id: progressBarCharG
                        objectName: "progressBarCharG"
                        width: 80; height: 200
                        horizontalAlignment: Text.AlignHCenter; verticalAlignment: Text.AlignVCenter
                        color: "grey"; font.pointSize: 60; font.bold: true
                        Image { id: resultImageChar8; objectName: "resultImageChar8"; anchors.fill: parent }
                    }
                }

                BusyIndicator {
                    id: progressBarRight
                    objectName: "progressBarRight"
                    x: progressBarCharO.x
                    width: 80
                    height: 80
                    anchors.verticalCenter: parent.verticalCenter
                    running: false
                }
            }

            Item {
                id: closeClicked
                width: 640
                height: 30

                Text {
                    id: closeClickedText
                    objectName: "closeClickedText"
                    anchors.fill: parent
                    horizontalAlignment: Text.AlignLeft
                    verticalAlignment: Text.AlignVCenter
                    color: "red"
                    text: ""
                    state: "off"
                    states: [
                        State { name: "on" },
                        State { name: "off" }
                    ]
                }
            }
        }

        Item {
            width: 100
            height: 35
            anchors.right: parent.right
            anchors.bottom: parent.bottom

            Button {
                id: clearInput
                objectName: "clearInput"
                width: 100
                height: parent.height
                text: qsTr("Clear input")

                onClicked: {
                    decodeController.audioPathInput = ""
                    decodeController.watermarkInput = ""
                    watermarkInput.follow()
                    audioPathInput.follow()
                    displayStatus.text = ""
                    displayResult1.text = ""
                    displayResult2.text = ""
                    clearImages()
                    closeClickedText.text = ""
                }
            }
        }
    }
}
