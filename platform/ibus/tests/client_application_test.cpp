// Which application an IBus client belongs to: the program a client name
// carries, and the desktop entry that names it (read from entry files as
// they are installed, damaged ones too).

#include <gtest/gtest.h>

#include <fstream>

#include "platform/ibus/client_application.h"
#include "platform/testing/mutation.h"
#include "platform/testing/temporary_folder.h"

namespace platform::ibus {
namespace {

// Checks the two steps that lead from an IBus client to an application id. programOfClient takes
// the program out of the client name, and DesktopEntries::idFor then looks that program up among
// the entries that read collects from the folders given by applicationFolders. Both steps answer
// nullopt when they have no match, so a caller can tell an unknown client from a named one. Most
// cases here use literals, while the reading test builds real folders and the folder-order test
// sets process-wide environment variables.
TEST(ClientApplication, TheProgramOfEachToolkitsClientName) {
    // A path is cut to its last component, but a name with a line break, 300 characters or invalid
    // UTF-8 is refused whole, not shortened or repaired.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
        {"gtk3-im:gedit", "gedit"},
        {"gtk4-im:org.gnome.TextEditor", "org.gnome.TextEditor"},
        {"gtk-im:firefox", "firefox"},
        // GTK sends the process id of a program that has no name.
        {"gtk3-im:(4711)", std::nullopt},
        // Qt and the XIM bridge name no program.
        {"QIBusInputContext", std::nullopt},
        {"xim", std::nullopt},
        {"fake", std::nullopt},
        {"", std::nullopt},
        {":gedit", std::nullopt},
        {"gtk3-im:", std::nullopt},
        {"gtk3-im:/usr/bin/gedit", "gedit"},
        {"gtk3-im:bad\nname", std::nullopt},
        {"gtk3-im:" + std::string(300, 'a'), std::nullopt},
        {"gtk3-im:\xff\xfe", std::nullopt},
    };
    for (const auto& [name, program] : cases) EXPECT_EQ(programOfClient(name), program) << name;
}

TEST(ClientApplication, AProgramIsKnownByItsEntrysIdWindowClassOrExec) {
    const auto entry = [](std::string id, std::string wmClass, std::string exec) {
        return DesktopEntries::Entry{std::move(id), std::move(wmClass), std::move(exec)};
    };
    const DesktopEntries entries({entry("debian-xterm", "", "xterm"), entry("org.gnome.Terminal", "gnome-terminal-server", "gnome-terminal"),
                                  entry("org.keepassxc.KeePassXC", "KeePassXC", "keepassxc"), entry("gedit", "", "gedit"),
                                  entry("org.gnome.gedit", "", "gedit")});
    // The id differs and the class is empty, so only the exec can lead to this entry.
    EXPECT_EQ(entries.idFor("xterm"), "debian-xterm");
    EXPECT_EQ(entries.idFor("gnome-terminal-server"), "org.gnome.Terminal");
    EXPECT_EQ(entries.idFor("keepassxc"), "org.keepassxc.KeePassXC");  // by the class, in any case
    EXPECT_EQ(entries.idFor("gedit"), "gedit");                         // the id itself first
    EXPECT_EQ(entries.idFor("org.gnome.Terminal"), "org.gnome.Terminal");
    EXPECT_EQ(entries.idFor("unknown"), std::nullopt);
    // Three of these entries have an empty window class; an empty program must not match them.
    EXPECT_EQ(entries.idFor(""), std::nullopt);
}

TEST(ClientApplication, EntriesAreReadFromTheirFoldersTheFirstOfAnIdWinning) {
    testing::TemporaryFolder folder("ravo-entries");
    const auto user = folder / "user", system = folder / "system";
    std::filesystem::create_directories(user);
    std::filesystem::create_directories(system);
    // The temporary stream closes at the end of the statement, so each file is complete on disk
    // before the folders are read.
    const auto write = [](const std::filesystem::path& file, const std::string& text) { std::ofstream(file) << text; };
    write(system / "notes.desktop", "[Desktop Entry]\nType=Application\nName=Notes\nExec=env LANG=C /usr/bin/notes-bin %U\n");
    write(user / "notes.desktop", "[Desktop Entry]\nType=Application\nName=Notes\nExec=my-notes\n");
    write(system / "gone.desktop", "[Desktop Entry]\nType=Application\nName=Gone\nExec=gone\nHidden=true\n");
    write(system / "link.desktop", "[Desktop Entry]\nType=Link\nName=Link\nURL=https://example.org\n");
    write(system / "quoted.desktop", "[Desktop Entry]\nType=Application\nName=Q\nExec=\"/opt/My App/run app\" --x\nStartupWMClass=MyApp\n");
    write(system / "broken.desktop", "not an entry at all\n");
    // The padding is one long comment line and the entry is otherwise valid, so its size beyond
    // byteLimit is the sole reason to leave it out.
    write(system / "huge.desktop", "[Desktop Entry]\nType=Application\nExec=huge\n" + std::string(DesktopEntries::byteLimit, '#'));
    write(system / "notes.txt", "[Desktop Entry]\nType=Application\nExec=txt\n");
    std::filesystem::create_directories(system / "folder.desktop");
    // The order sets precedence: user comes before system. The last folder was never created and
    // must add nothing.
    const auto entries = DesktopEntries::read({user, system, folder / "missing"});
    std::vector<std::string> ids;
    for (const auto& e : entries.entries()) ids.push_back(e.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"notes", "quoted"}));
    EXPECT_EQ(entries.idFor("my-notes"), "notes");
    EXPECT_EQ(entries.idFor("notes-bin"), std::nullopt);  // the user's entry hides the system's
    // The quotes keep the space in the path, so the program is "run app", not "run" or "/opt/My".
    EXPECT_EQ(entries.idFor("run app"), "quoted");
    // Neither the id "quoted" nor the exec "run app" fits, so this passes only if "MyApp" is
    // compared without regard to case.
    EXPECT_EQ(entries.idFor("myapp"), "quoted");
}

TEST(ClientApplication, TheXDGFoldersInOrder) {
    ::setenv("XDG_DATA_HOME", "/home/u/.local/share", 1);
    ::setenv("XDG_DATA_DIRS", "/usr/local/share::/usr/share", 1);
    // The empty element between the two colons adds no folder, leaving three.
    EXPECT_EQ(DesktopEntries::applicationFolders(),
              (std::vector<std::filesystem::path>{"/home/u/.local/share/applications", "/usr/local/share/applications",
                                                  "/usr/share/applications"}));
    ::unsetenv("XDG_DATA_DIRS");
    // With the variable unset, the standard's default folders apply, and /usr/share is the last of
    // them.
    EXPECT_EQ(DesktopEntries::applicationFolders().back(), "/usr/share/applications");
}

TEST(ClientApplication, DamagedEntriesAreReadSafely) {
    const std::vector<std::string> samples{
        "[Desktop Entry]\nType=Application\nName=Notes\nExec=env A=1 notes %U\nStartupWMClass=Notes\n",
        "[Desktop Entry]\nType=Application\nName[ja]=メモ\nExec=\"/opt/a b/c\" --flag 'x y'\nHidden=false\n",
        "# comment\n[Desktop Entry]\nType=Application\nExec=a\\sb\n[Desktop Action New]\nExec=other\n"};
    testing::fuzz(samples, 400, 36, [](const std::string& bytes, int round) {
        const auto entry = DesktopEntries::parse(bytes, "e" + std::to_string(round));
        // A damaged sample may yield no entry; if it yields one, unquoting and unescaping must not
        // make the program longer than its input.
        if (entry) EXPECT_LE(entry->executable.size(), bytes.size()) << round;
    });
}

}  // namespace
}  // namespace platform::ibus
