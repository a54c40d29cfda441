#pragma once
// A model library over a loopback server standing in for the maker's file
// server, the source-hosting service (web and API) and the model hub, with a
// scripted host that records what it is told. Header-only, for the library's
// tests and the ravo-models command's.

#include <atomic>
#include <chrono>
#include <thread>

#include <nlohmann/json.hpp>

#include "downloads/testing/loopback_server.h"
#include "engines/model_catalogue.h"
#include "engines/model_library.h"
#include "platform/files.h"
#include "platform/testing/temporary_folder.h"

namespace ravo::testing {

struct ScriptedHost final : ModelHost {
    EngineHubLocations where;
    std::vector<ModelItem> changed;
    EngineHubLocations locations() const override { return where; }
    void modelDidChange(ModelItem item) override { changed.push_back(item); }
};

// The bytes each item serves by default: small, distinct, and for rime-ice a zip of the five tables.
struct ModelFiles {
    std::string grammar = std::string(20000, 'g');
    std::string pellorn = std::string(300000, 'p');
    std::string loanwords = std::string(5000, 'l');
    std::string rimeIce;
};

inline std::string rimeIceArchive(const std::filesystem::path& scratch, const std::string& flavour,
                                  bool withOthers = true) {
    std::vector<ZipEntry> entries = {{"cn_dicts/", "", ZipEntry::Kind::folder}};
    for (const char* table : {"8105", "base", "ext", "tencent", "others"}) {
        if (!withOthers && std::string(table) == "others") continue;
        entries.push_back({std::string("cn_dicts/") + table + ".dict.yaml", "# " + std::string(table) + " " + flavour + "\n"});
    }
    entries.push_back({"README.md", "not installed"});
    const auto path = scratch / ("rime-ice-" + flavour + ".zip");
    writeZip(path, entries);
    return platform::readFile(path);
}

inline nlohmann::json catalogueJSON(const LoopbackServer& server, const ModelFiles& files) {
    auto pin = [](const std::string& bytes) {
        return nlohmann::json{{"sha256", sha256Hex(bytes)}, {"size", static_cast<std::int64_t>(bytes.size())}};
    };
    return {{"makerServer", server.url("/maker/")},
            {"sourceHost", server.url("/gh/")},
            {"sourceAPI", server.url("/api/")},
            {"modelHub", server.url("/hub/")},
            {"wanxiangOwner", "owner"},
            {"rimeIceOwner", "owner"},
            {"pellOwner", "owner"},
            {"pellRevision", std::string(40, 'a')},
            {"items",
             {{"grammarModel", pin(files.grammar)},
              {"rimeIce", pin(files.rimeIce)},
              {"pellornModel", pin(files.pellorn)},
              {"loanwordDictionary", pin(files.loanwords)}}}};
}

// Serves each item's pinned file at its catalogue address.
inline void servePinnedFiles(LoopbackServer& server, const ModelCatalogue& catalogue, const ModelFiles& files) {
    const auto path = [&](ModelItem item) {
        const std::string url = catalogue.download(item).url;
        return url.substr(url.find('/', url.find("://") + 3));
    };
    server.serve(path(ModelItem::grammarModel), files.grammar);
    server.serve(path(ModelItem::rimeIce), files.rimeIce);
    server.serve(path(ModelItem::pellornModel), files.pellorn);
    server.serve(path(ModelItem::loanwordDictionary), files.loanwords);
}

inline EngineHubLocations locationsUnder(const std::filesystem::path& root) {
    EngineHubLocations l;
    l.rimeShared = root / "RimeShared";
    l.rimeUser = root / "Rime";
    l.duskell = root / "Duskell";
    l.models = root / "Models";
    l.lexicon = root / "Lexicon";
    return l;
}

}  // namespace ravo::testing
