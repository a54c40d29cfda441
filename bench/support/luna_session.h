#pragma once
// librime's own luna_pinyin_simp schema (Debian's rime-data-luna-pinyin, as
// prebuilt by the package) in a session of the librime that serves Ravo's
// schema: the yardstick the Chinese per-key times are held against, measured
// in the same process and the same run. The prebuilt files are linked into the
// user folder's "build", where librime finds compiled schemas and dictionaries.

#include <rime_api.h>

#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "rime/rime_functions.h"

namespace ravo::bench {

class LunaSession {
public:
    static constexpr const char* schemaID = "luna_pinyin_simp";
    static constexpr const char* prebuilt = "/usr/share/rime-data/build";

    // `user` is the Rime user folder of the librime set up already (a deployment has run).
    explicit LunaSession(std::filesystem::path user) : user_(std::move(user)) { open(); }
    ~LunaSession() { close(); }
    LunaSession(const LunaSession&) = delete;
    LunaSession& operator=(const LunaSession&) = delete;

    static bool isInstalled() {
        std::error_code error;
        return std::filesystem::exists(std::filesystem::path(prebuilt) / (std::string(schemaID) + ".schema.yaml"), error);
    }

    // Opens the session again when a deployment has ended it.
    RimeSessionId id() {
        const RimeApi& api = rimeAPI().rime;
        if (id_ == 0 || !api.find_session(id_)) open();
        return id_;
    }

    // One key as the engine sends it, and the first `limit` candidates read back.
    int key(char c, int limit) {
        const RimeApi& api = rimeAPI().rime;
        const RimeSessionId session = id();
        api.process_key(session, c, 0);
        RimeCandidateListIterator iterator;
        std::memset(&iterator, 0, sizeof iterator);
        int read = 0;
        if (api.candidate_list_begin(session, &iterator)) {
            while (read < limit && api.candidate_list_next(&iterator)) ++read;
            api.candidate_list_end(&iterator);
        }
        return read;
    }

    void clear() { rimeAPI().rime.clear_composition(id()); }

private:
    void open() {
        namespace fs = std::filesystem;
        const fs::path build = user_ / "build";
        fs::create_directories(build);
        for (const auto& file : fs::directory_iterator(prebuilt)) {
            const std::string name = file.path().filename().string();
            if (!name.starts_with("luna_pinyin") && !name.starts_with("stroke")) continue;
            std::error_code error;
            if (!fs::exists(build / name, error)) fs::create_symlink(file.path(), build / name);
        }
        const RimeApi& api = rimeAPI().rime;
        id_ = api.create_session();
        if (id_ == 0 || !api.select_schema(id_, schemaID)) throw std::runtime_error("luna_pinyin_simp did not open");
    }
    void close() {
        const RimeApi& api = rimeAPI().rime;
        if (id_ != 0 && api.find_session && api.find_session(id_)) api.destroy_session(id_);
        id_ = 0;
    }

    std::filesystem::path user_;
    RimeSessionId id_ = 0;
};

}  // namespace ravo::bench
