/*
 * Calls runModelsCommand in-process against a loopback server and a temporary folder, then checks
 * exit statuses, printed lines and files on disk. The fixture writes a catalogue that matches what
 * the server offers; the tests then rewrite that catalogue, or leave out an option, to bring about
 * updates and failures. Steps within a test build on each other, because the home folder stays
 * between runs.
 */
#include "tools/ravo_models/ravo_models.h"

#include <gtest/gtest.h>

#include <sstream>

#include "engines/testing/model_library_fixture.h"

namespace ravo {
namespace {
namespace fs = std::filesystem;

class RavoModelsCommand : public ::testing::Test {
protected:
    // The order matters: the archive has to exist before the catalogue is generated from the
    // files, and the catalogue must be written before it is loaded to set up the server.
    RavoModelsCommand() {
        files.rimeIce = testing::rimeIceArchive(root.path(), "pinned");
        platform::atomicWrite(cataloguePath(), testing::catalogueJSON(server, files).dump(2));
        testing::servePinnedFiles(server, ModelCatalogue::load(cataloguePath()), files);
        // The source-hosting service knows no releases: updates come only from the pinned files.
        server.http().Get(R"(/api/.*)", [](const httplib::Request&, httplib::Response& r) { r.status = 404; });
    }
    fs::path cataloguePath() const { return root / "catalogue.json"; }

    // Clears the output first, so expectations see the latest run only. Each run builds a new
    // library, so an earlier install is known only through what it left under home.
    int run(std::vector<std::string> words) {
        out.str("");
        err.str("");
        std::vector<std::string> arguments = {"--catalogue", cataloguePath().string(), "--home", (root / "home").string(),
                                              "--allow-loopback-http"};
        arguments.insert(arguments.end(), words.begin(), words.end());
        return runModelsCommand(arguments, out, err);
    }

    // Declared first and so destroyed last, after the server.
    platform::testing::TemporaryFolder root{"ravo-models-command"};
    testing::LoopbackServer server;
    testing::ModelFiles files;
    std::ostringstream out, err;
};

TEST_F(RavoModelsCommand, ListsInstallsChecksAndRemovesFromALocalServer) {
    ASSERT_EQ(run({"list"}), 0) << err.str();
    EXPECT_NE(out.str().find("pellornModel\tnot installed\tpell-v3.1-small\t300000 bytes\tCC-BY-SA-4.0\n"), std::string::npos)
        << out.str();

    ASSERT_EQ(run({"install", "pellornModel", "rimeIce"}), 0) << out.str() << err.str();
    EXPECT_NE(out.str().find("pellornModel: installed\n"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("rimeIce: installing\n"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("rimeIce: the engines were told\n"), std::string::npos) << out.str();
    EXPECT_EQ(platform::readFile(root / "home/Models/pellorn.gguf"), files.pellorn);
    EXPECT_TRUE(fs::exists(root / "home/Rime/ravo_ice.dict.yaml"));

    ASSERT_EQ(run({"list"}), 0);
    EXPECT_NE(out.str().find("rimeIce\tinstalled\t2026.06.30"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("\tinstalled 2026.06.30 " + testing::sha256Hex(files.rimeIce).substr(0, 8)), std::string::npos);

    ASSERT_EQ(run({"check"}), 0);
    EXPECT_EQ(out.str(), "no updates\n");
    // A new program version pins another neural model: the check offers it.
    files.pellorn = std::string(1000, 'q');
    // The version text stays pell-v3.1-small and only the file differs, so the check must notice
    // more than a changed version. The new size, 1000 bytes, shows in the printed line.
    platform::atomicWrite(cataloguePath(), testing::catalogueJSON(server, files).dump());
    ASSERT_EQ(run({"check"}), 0);
    EXPECT_EQ(out.str(), "pellornModel: update pell-v3.1-small (1000 bytes)\n");

    ASSERT_EQ(run({"remove", "pellornModel"}), 0);
    EXPECT_NE(out.str().find("pellornModel: not installed\n"), std::string::npos) << out.str();
    EXPECT_FALSE(fs::exists(root / "home/Models/pellorn.gguf"));
}

TEST_F(RavoModelsCommand, AFailedInstallAndBadUsageSetTheExitStatus) {
    // The server was set up in the constructor with the earlier files. The rewritten catalogue
    // therefore asks for something it does not serve, which gives a 404 and not a checksum
    // failure.
    files.loanwords = "not what the server has";
    platform::atomicWrite(cataloguePath(), testing::catalogueJSON(server, files).dump());
    EXPECT_EQ(run({"install", "loanwordDictionary"}), 1);
    EXPECT_NE(out.str().find("loanwordDictionary: failed: the server answered 404\n"), std::string::npos) << out.str();

    // Four separate ways to status 2: no items, an unknown item, an unknown command and an unknown
    // option.
    EXPECT_EQ(run({"install"}), 2);
    EXPECT_EQ(run({"install", "everything"}), 2);
    EXPECT_EQ(run({"frobnicate"}), 2);
    EXPECT_EQ(run({"--bogus", "list"}), 2);
    // This is valid JSON but no catalogue, so loading throws and even list ends with 2.
    platform::atomicWrite(cataloguePath(), "{}");
    EXPECT_EQ(run({"list"}), 2);
    EXPECT_NE(err.str().find("the catalogue could not be read"), std::string::npos);
}

TEST_F(RavoModelsCommand, WithoutTheTestSettingLoopbackHttpIsRefused) {
    // Built by hand because run() adds --allow-loopback-http to every call. The refusal counts as
    // a failed install, hence status 1 and not 2.
    std::vector<std::string> arguments = {"--catalogue", cataloguePath().string(), "--home", (root / "home").string(),
                                          "install", "loanwordDictionary"};
    EXPECT_EQ(runModelsCommand(arguments, out, err), 1);
    EXPECT_NE(out.str().find("loanwordDictionary: failed: Refused a download address that is not https"), std::string::npos)
        << out.str();
}

}  // namespace
}  // namespace ravo
