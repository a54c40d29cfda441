// Registration with IBus: the component description ibus-daemon reads at
// start-up to know the engine and how to start this program for it. IBus
// 1.5 reads descriptions only from IBUS_COMPONENT_PATH, else from its data
// folder; it has no per-user folder.

#include <glib.h>

#include <cstdlib>
#include <sstream>

#include "platform/files.h"
#include "platform/input_method/desktop_input_method.h"

namespace platform {
namespace {

// The same name is used in the component folder and in the fallback folder, so the install command
// can copy one onto the other.
constexpr const char* fileName = "ravo.xml";
constexpr const char* systemFolder = "/usr/share/ibus/component";

// GLib allocates the escaped copy, so it is copied into a string and released with g_free.
std::string escaped(const std::string& text) {
    char* e = g_markup_escape_text(text.c_str(), static_cast<gssize>(text.size()));
    std::string out(e);
    g_free(e);
    return out;
}

// Makes the text one shell word, so a path with spaces stays whole. It serves both the exec line
// and the install command shown to the user.
std::string quoted(const std::string& text) {
    char* q = g_shell_quote(text.c_str());
    std::string out(q);
    g_free(q);
    return out;
}

// Takes the first entry of the colon-separated variable: "/a:/b" gives "/a". An unset or empty
// variable, or one that begins with a colon, gives the system folder.
std::filesystem::path componentFolder() {
    if (const char* path = std::getenv("IBUS_COMPONENT_PATH"); path && *path) {
        const std::string first(path, std::string_view(path).find(':') == std::string_view::npos
                                          ? std::string_view(path).size()
                                          : std::string_view(path).find(':'));
        if (!first.empty()) return first;
    }
    return systemFolder;
}

// Name, exec line and version come from outside and are escaped; the rest is fixed text. A bundle
// with no version is described as "0".
std::string describe(const Bundle& bundle, const std::filesystem::path& executable) {
    const std::string name = bundle.identifier().value_or("com.vessmark.inputmethod.Ravo");
    const auto version = bundle.info.value("CFBundleShortVersionString", std::string("0"));
    // IBus splits the line as a shell would: the path is quoted, then escaped for XML.
    const std::string exec = quoted(executable.string()) + " --ibus";
    // The icon_prop_key written below has to equal modePropertyKey in menu_properties.h. It is
    // spelled out here, so a change to one needs the same change to the other.
    std::ostringstream xml;
    xml << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        << "<component>\n"
        << "  <name>" << escaped(name) << "</name>\n"
        << "  <description>Ravo input method</description>\n"
        << "  <exec>" << escaped(exec) << "</exec>\n"
        << "  <version>" << escaped(version) << "</version>\n"
        << "  <author>Vessmark</author>\n"
        << "  <license>Proprietary</license>\n"
        << "  <homepage></homepage>\n"
        << "  <textdomain>ravo</textdomain>\n"
        << "  <engines>\n"
        << "    <engine>\n"
        << "      <name>ravo</name>\n"
        << "      <language>zh</language>\n"
        << "      <license>Proprietary</license>\n"
        << "      <author>Vessmark</author>\n"
        << "      <layout>default</layout>\n"
        << "      <longname>Ravo</longname>\n"
        << "      <description>Chinese, Japanese and English</description>\n"
        << "      <rank>0</rank>\n"
        << "      <symbol>中</symbol>\n"
        // The panel's icon follows the engine's mode property.
        << "      <icon_prop_key>InputMode</icon_prop_key>\n"
        << "    </engine>\n"
        << "  </engines>\n"
        << "</component>\n";
    return xml.str();
}

}  // namespace

// Tries the folder IBus reads first, then the fallback folder. Only FileError is handled; any
// other exception reaches the caller.
DesktopRegistration registerWithDesktop(const Bundle& bundle, const std::filesystem::path& executable,
                                        const std::filesystem::path& fallbackFolder) {
    // Built once, so both places would receive the same description.
    const std::string xml = describe(bundle, executable);
    const auto folder = componentFolder();
    DesktopRegistration result;
    result.file = folder / fileName;
    try {
        atomicWrite(result.file, xml);
        // Set only when the write to the component folder worked; a copy in the fallback folder
        // still has to be installed by hand.
        result.ok = true;
        result.report = "Wrote the IBus component " + result.file.string() +
                        ".\nRestart IBus (ibus restart), then add Ravo to your input sources "
                        "(Settings > Keyboard > Input Sources, or ibus-setup).\n";
        return result;
    } catch (const FileError&) {
    }
    // From here result.file names the fallback copy, also when writing it fails too.
    result.file = fallbackFolder / fileName;
    try {
        atomicWrite(result.file, xml);
    } catch (const FileError& e) {
        result.report = std::string("The IBus component could not be written: ") + e.what() + "\n";
        return result;
    }
    // Both paths are shell-quoted so that the command can be pasted as it stands, even with spaces
    // in a folder name.
    result.report = "IBus reads its components from " + folder.string() +
                    ", which this user cannot write.\nWrote the component to " + result.file.string() +
                    "; install it with\n  sudo install -m 644 " + quoted(result.file.string()) + " " +
                    quoted((folder / fileName).string()) +
                    "\nthen restart IBus (ibus restart) and add Ravo to your input sources.\n";
    return result;
}

}  // namespace platform
