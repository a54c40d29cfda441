/*
 * Parses options, a command and item names, loads the catalogue, and builds a ModelLibrary over a
 * host, a main loop and a URL session that all live in one function's frame. Listing only reads
 * state and returns without running the loop. The other commands first start their work on the
 * library, then call settle to run the loop until nothing is under way, and only then read the
 * outcome. Results and progress go to the out stream, usage and input errors to err.
 */
#include "tools/ravo_models/ravo_models.h"

#include <iomanip>
#include <ostream>

#include "engines/model_catalogue.h"
#include "engines/model_library.h"
#include "platform/enum_coding.h"
#include "platform/files.h"
#include "platform/main_loop.h"

namespace ravo {
namespace {
namespace fs = std::filesystem;
using Item = ModelLibrary::Item;
using State = ModelLibrary::State;

constexpr const char* usage =
    "usage: ravo-models [--catalogue FILE] [--home DIR] [--allow-loopback-http] [--trust FILE]\n"
    "                   list | check | install ITEM... | remove ITEM...\n";

// The hub's side for the command: the folders under the home, and a line per change.
struct CommandHost final : ModelHost {
    EngineHubLocations where;
    std::ostream& out;
    CommandHost(EngineHubLocations l, std::ostream& o) : where(std::move(l)), out(o) {}
    EngineHubLocations locations() const override { return where; }
    // This host has no engines behind it, so the notice is just printed. It is separate from the
    // state lines that the change handler in runModelsCommand writes.
    void modelDidChange(Item item) override { out << rawValue(item) << ": the engines were told\n"; }
};

// Gives the text used in both the list and the progress lines. The percentage is cut, not rounded:
// a fraction of 0.999 becomes 99.9 and prints as 99%, so 100% appears only once the fraction
// reaches 1.
std::string describe(const State& state) {
    switch (state.kind) {
        case State::Kind::downloading: {
            std::ostringstream s;
            s << "downloading " << static_cast<int>(100 * state.fraction) << "%";
            return s.str();
        }
        case State::Kind::installing: return "installing";
        case State::Kind::installed: return "installed";
        case State::Kind::notInstalled: return "not installed";
        case State::Kind::failed:
            switch (state.failure.kind) {
                case ModelLibrary::Failure::Kind::server:
                    return "failed: the server answered " + std::to_string(state.failure.status);
                case ModelLibrary::Failure::Kind::checksumMismatch: return "failed: the file is not the expected one";
                case ModelLibrary::Failure::Kind::extraction: return "failed: the archive could not be unpacked";
                case ModelLibrary::Failure::Kind::notEnoughSpace: return "failed: not enough free space";
                case ModelLibrary::Failure::Kind::other: return "failed: " + state.failure.message;
            }
    }
    return "?";
}

// Runs the loop until the library has nothing under way.
void settle(platform::MainLoop& loop, const ModelLibrary& library) {
    // The closure refers to the variable poll in order to post it again every 0.02 seconds, so
    // poll has to stay alive for as long as the loop can still run a posted copy.
    std::function<void()> poll = [&] {
        if (!library.isBusy()) loop.quit();
        else loop.postAfter(platform::seconds(0.02), poll);
    };
    // Posted instead of called directly, so that quit() is reached from inside run(). If the
    // library is idle already, this first poll ends the loop.
    loop.post(poll);
    loop.run();
    // Waiting for the workers comes before the last drain, so that whatever they have posted by
    // then still runs before the caller reads the library.
    loop.waitForWorkers();
    loop.runUntilIdle();
}

}  // namespace

int runModelsCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    const platform::Locations standard = platform::Locations::standard();
    fs::path cataloguePath = standard.resources / std::string(ModelCatalogue::fileName);
    fs::path home = standard.applicationSupport;
    URLSession session;
    std::vector<std::string> words;
    // Options may stand before or after the command, and the last one of a kind wins. An option
    // that needs a value but is the last word has hasValue false, falls through to the "--" branch
    // and gives the usage error. A following word is taken as the value whatever it looks like.
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        const bool hasValue = i + 1 < arguments.size();
        if (a == "--catalogue" && hasValue) cataloguePath = arguments[++i];
        else if (a == "--home" && hasValue) home = arguments[++i];
        else if (a == "--trust" && hasValue) session.trustedCertificates = fs::path(arguments[++i]);
        else if (a == "--allow-loopback-http") session.allowsLoopbackHTTP = true;
        else if (a.rfind("--", 0) == 0) {
            err << usage;
            return 2;
        } else words.push_back(a);
    }
    if (words.empty()) {
        err << usage;
        return 2;
    }
    const std::string command = words.front();
    std::vector<Item> items;
    for (std::size_t i = 1; i < words.size(); ++i) {
        // Item names are checked before the command itself, so an unknown command followed by an
        // unknown item reports the item.
        const auto item = fromRaw<Item>(words[i]);
        if (!item) {
            err << "unknown item '" << words[i] << "' (grammarModel, rimeIce, pellornModel, loanwordDictionary)\n";
            return 2;
        }
        items.push_back(*item);
    }
    const bool takesItems = command == "install" || command == "remove";
    // The comparison catches two mistakes at once: install without items (true == true) and list
    // with items (false == false). "install rimeIce" gives true == false and passes.
    if ((command != "list" && command != "check" && !takesItems) || (takesItems == items.empty())) {
        err << usage;
        return 2;
    }

    ModelCatalogue catalogue;
    try {
        catalogue = ModelCatalogue::load(cataloguePath);
    } catch (const std::exception& e) {
        err << "the catalogue could not be read: " << e.what() << "\n";
        return 2;
    }
    // Shared data comes from the program's resources, while the user's folders hang under home. So
    // --home moves what gets installed but not the shared data.
    EngineHubLocations where;
    where.rimeShared = standard.resources / "Rime";
    where.lexicon = standard.resources / "Lexicon";
    where.rimeUser = home / "Rime";
    where.duskell = home / "Duskell";
    where.models = home / "Models";
    CommandHost host(where, out);
    platform::MainLoop loop;
    const platform::Clock& clock = platform::SystemClock::shared();
    // The library is declared last and so destroyed first, while the catalogue, session, clock,
    // host and loop it was given still exist. The lambdas hold references to these locals, so keep
    // that order.
    ModelLibrary library(
        host, [&](Item item) { return catalogue.pinned(item); },
        [&](Item item, const platform::CancellationToken& token) {
            return catalogue.latestRelease(item, session, clock.now(), &token);
        },
        loop, session);

    if (command == "list") {
        for (Item item : allCases<Item>()) {
            const Release pinned = catalogue.pinned(item);
            // The version and size here are the catalogue's pinned ones. What is really installed
            // comes from the record below and may differ from them.
            out << rawValue(item) << "\t" << describe(library.state(item)) << "\t" << pinned.version << "\t"
                << pinned.download.size << " bytes\t" << ModelCatalogue::license(item);
            if (const auto record = library.installedRecord(item))
                out << "\tinstalled " << record->version << " " << record->sha256.substr(0, 8);
            out << "\n";
        }
        return 0;
    }
    if (command == "check") {
        // The updates are filled in while the loop runs, so they are read only after settle. The
        // status is 0 whether or not there are any.
        library.checkForUpdates(clock.now());
        settle(loop, library);
        if (library.updates().empty()) out << "no updates\n";
        for (const auto& [item, release] : library.updates())
            out << rawValue(item) << ": update " << release.version << " (" << release.download.size << " bytes)\n";
        return 0;
    }

    // Set before the first install or removal so that the earliest changes are printed too.
    library.setOnChange([&](Item item) { out << rawValue(item) << ": " << describe(library.state(item)) << "\n"; });
    // All items are started before settle, so a single run of the loop serves them all.
    for (Item item : items) {
        if (command == "install") library.install(item);
        else library.remove(item);
    }
    settle(loop, library);
    int status = 0;
    // Success is judged by each item's final state. One item that ends otherwise is enough for
    // status 1, even if the others succeeded.
    const State wanted = command == "install" ? State::installed() : State::notInstalled();
    for (Item item : items)
        if (!(library.state(item) == wanted)) status = 1;
    return status;
}

}  // namespace ravo
