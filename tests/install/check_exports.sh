#!/usr/bin/env bash
# Checks the dynamic symbol tables of the two shipped libraries:
#   libZentaro:    the engine's factory (tavonuma::createEngine, tavonuma::destroyEngine) and the watermark limit
#                  (tavonuma::longestWatermarkText) must be there; besides them
#                  only the interface classes' type information and virtual tables, the parameter records' printers,
#                  the FFT kernel's C entry points (sfft_*) and the C toolbox of the DSP library may be exported.
#   libKestrumDll: startDecode and nothing else.
# Prints a summary of both tables; exits non-zero on the first library that exports more or less.
#   check_exports.sh <libZentaro.so> <libKestrumDll.so>
set -euo pipefail
engine=$1
decoder=$2

defined() { nm -D --defined-only "$1" | awk '{ $1 = ""; $2 = ""; sub(/^  /, ""); print }'; }

engine_symbols=$(defined "$engine" | c++filt)
toolbox='circIndex|floatAbs\(float\)|arrayMax|db2mag|mag2db|bitCount|mod|addLatencyToBufferInit|addLatencyToBuffer'
toolbox+='|getFileSize|initShelveParam|shelveParamCopy|shelveProcess|rmsDB|convolution|downmixToMono|crossfade|fade'
toolbox+='|callocDoubleArr|freeDoubleArr|freeArr|kDelayBuffer'
allowed="^(tavonuma::(createEngine|destroyEngine|longestWatermarkText)\(.*\)"
allowed+="|(typeinfo|typeinfo name|vtable) for tavonuma::(TavonumaEngine|TavonumaProperty)"
allowed+="|tavonuma::operator<<\(std::(ostream|basic_ostream<char, std::char_traits<char> >)&, "
allowed+="tavonuma::(Source|Listener|Room|Occluder)Prop const&\)"
allowed+="|sfft_[a-z_]+|validate_sfft_simd|($toolbox))$"

status=0
echo "$(basename "$engine"): $(wc -l <<<"$engine_symbols") exported symbols"
for required in 'tavonuma::createEngine(int, unsigned int, unsigned int)' \
                'tavonuma::destroyEngine(tavonuma::TavonumaEngine**)' \
                'tavonuma::longestWatermarkText(unsigned int)'; do
  if grep -qxF "$required" <<<"$engine_symbols"; then
    echo "  $required"
  else
    echo "  MISSING: $required"
    status=1
  fi
done
echo "  interface classes: $(grep -cE '^(typeinfo|typeinfo name|vtable) for tavonuma::' <<<"$engine_symbols" || true)" \
     "type information and virtual table symbols; record printers: $(grep -c 'tavonuma::operator<<' <<<"$engine_symbols" || true)"
echo "  FFT kernel C entry points: $(grep -cE '^(sfft_|validate_sfft_simd)' <<<"$engine_symbols" || true);" \
     "C toolbox: $(grep -cE "^($toolbox)$" <<<"$engine_symbols" || true)"
unexpected=$(grep -vE "$allowed" <<<"$engine_symbols" || true)
if [ -n "$unexpected" ]; then
  echo "  UNEXPECTED exports:"
  sed 's/^/    /' <<<"$unexpected" | head -40
  status=1
fi

decoder_symbols=$(defined "$decoder")
echo "$(basename "$decoder"): $(wc -l <<<"$decoder_symbols") exported symbol(s): $(tr '\n' ' ' <<<"$decoder_symbols")"
if [ "$decoder_symbols" != "startDecode" ]; then
  echo "  expected startDecode and nothing else"
  status=1
fi

for lib in "$engine" "$decoder"; do
  echo "$(basename "$lib"): SONAME $(objdump -p "$lib" | awk '/SONAME/ { print $2 }')"
done
exit $status
