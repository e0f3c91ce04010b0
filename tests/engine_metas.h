#pragma once
// The metas the engine's last block took over from the property records, for tests that check what a block heard.
// Read on the thread that runs the blocks, between blocks. The engine keeps its meta pools to itself; a class derived
// from it may name them, and the pointers to members it forms reach them in any engine of the product's kind.
#include "Engine/meta/listener_meta.h"
#include "Engine/meta/occluder_meta.h"
#include "Engine/meta/room_meta.h"
#include "Engine/meta/source_meta.h"
#include "Engine/tavonuma_engine_impl.h"

namespace tolv::testing {

class EngineMetas : private tavonuma::TavonumaEngineImpl {
public:
    EngineMetas() = delete;

    static const tavonuma::SourceMeta& source(const tavonuma::TavonumaEngineImpl& engine, int id) {
        return *(engine.*&EngineMetas::sourceMetaPool_)->find(id);
    }
    static const tavonuma::RoomMeta& room(const tavonuma::TavonumaEngineImpl& engine, int id) {
        return *(engine.*&EngineMetas::roomMetaPool_)->find(id);
    }
    static const tavonuma::OccluderMeta& occluder(const tavonuma::TavonumaEngineImpl& engine, int id) {
        return *(engine.*&EngineMetas::occMetaPool_)->find(id);
    }
    static const tavonuma::ListenerMeta& listener(const tavonuma::TavonumaEngineImpl& engine) {
        return *(engine.*&EngineMetas::lisMetaPool_)->find(0);
    }
};

}  // namespace tolv::testing
