/*
 * Decides from the arguments and the environment whether the window can open, and returns the
 * first problem as text ready to print. windowStartProblem goes through the arguments from left to
 * right, testing --demo, then the toolkit's options, then the command words, and treats what is
 * left as an error. The environment counts only once every argument has passed. Nothing is kept
 * between calls, and argv is left unchanged.
 */
#include "cli/WindowStart.h"

#include "cli/ClosestName.h"

#include <QStringList>

#include <array>
#include <string_view>

namespace talvessa {

namespace {

using namespace std::string_view_literals;

// The toolkit's own options (QGuiApplication, QApplication and the X11
// platform), which it takes out of the arguments itself; it reads "--name" as
// "-name" too.
constexpr std::array toolkitOptionsWithValue{"-platform"sv,
                                             "-platformpluginpath"sv,
                                             "-platformtheme"sv,
                                             "-plugin"sv,
                                             "-qwindowgeometry"sv,
                                             "-qwindowicon"sv,
                                             "-qwindowtitle"sv,
                                             "-session"sv,
                                             "-style"sv,
                                             "-stylesheet"sv,
                                             "-display"sv,
                                             "-geometry"sv,
                                             "-title"sv,
                                             "-icon"sv,
                                             "-name"sv,
                                             "-visual"sv};
// These stand alone, so the scan does not skip the argument after them.
constexpr std::array toolkitFlags{"-reverse"sv, "-widgetcount"sv, "-nograb"sv,
                                  "-dograb"sv,  "-sync"sv,        "-testability"sv};
// Options the toolkit also takes as "-option=value".
constexpr std::array toolkitInlineOptions{"-style="sv, "-stylesheet="sv, "-qmljsdebugger="sv};

// Compares whole options: "-style=fusion" does not equal "-style" and is left to startsWithOneOf.
template <std::size_t N>
bool isOneOf(std::string_view option, const std::array<std::string_view, N>& options)
{
    for (const std::string_view known : options) {
        if (option == known)
            return true;
    }
    return false;
}

// The prefixes passed in end with "=", so "-styles" does not slip through as "-style".
template <std::size_t N>
bool startsWithOneOf(std::string_view option, const std::array<std::string_view, N>& prefixes)
{
    for (const std::string_view prefix : prefixes) {
        if (option.starts_with(prefix))
            return true;
    }
    return false;
}

// A variable that is set but empty counts as not set.
bool isSet(const char* variable)
{
    return !qEnvironmentVariableIsEmpty(variable);
}

// Words that are refused wherever the scan meets them, even at index 1, so a command line led by
// one of them has to be handled before windowStartProblem is called.
const QStringList leadingArguments{QStringLiteral("upload"),    QStringLiteral("models"),
                                   QStringLiteral("check"),     QStringLiteral("config"),
                                   QStringLiteral("serve"),     QStringLiteral("--help"),
                                   QStringLiteral("--version"), QStringLiteral("-h")};

QString unknownOption(const QString& option)
{
    QString text = QStringLiteral("Unknown option '%1'.").arg(option);
    // An empty answer means that no name is close enough, and the text then goes without a
    // suggestion.
    const QString suggestion = closestName(
        option, {QStringLiteral("--demo"), QStringLiteral("--help"), QStringLiteral("--version")});
    if (!suggestion.isEmpty())
        text += QStringLiteral(" Did you mean '%1'?").arg(suggestion);
    return text + QStringLiteral(" Run 'talvessa --help' for the options and commands.");
}

QString noDisplay()
{
    return QStringLiteral(
        "No display found: neither DISPLAY nor WAYLAND_DISPLAY is set, so the window cannot "
        "open.\n"
        "The headless commands need no display, for example:\n"
        "  talvessa --demo upload RAG   upload a data set on the demo services\n"
        "  talvessa check               test your database and Ollama server\n"
        "  talvessa config              show your settings\n"
        "Run 'talvessa --help' for all of them.");
}

} // namespace

std::optional<QString> windowStartProblem(int argc, char** argv)
{
    bool demo = false;
    bool platformGiven = false;
    for (int index = 1; index < argc; ++index) {
        const QString argument = QString::fromLocal8Bit(argv[index]);
        if (argument == u"--demo") {
            if (demo)
                return QStringLiteral("--demo is given twice.");
            demo = true;
            continue;
        }
        // The toolkit tables are spelled with one dash, so "--platform" is looked up as
        // "-platform", while messages keep the user's spelling. A bare "--" is not shortened and
        // ends up as an unknown option.
        std::string_view option(argv[index]);
        if (option.starts_with("--") && option.size() > 2)
            option.remove_prefix(1);
        if (isOneOf(option, toolkitOptionsWithValue)) {
            if (index + 1 == argc)
                return QStringLiteral("The option '%1' needs a value.").arg(argument);
            // Either option names where the window goes, so no variable is needed. With
            // "--platform offscreen" and an empty environment, index goes from 1 to 2 past the
            // value, the loop ends and the result is no problem.
            platformGiven = platformGiven || option == "-platform" || option == "-display";
            ++index;
            continue;
        }
        if (isOneOf(option, toolkitFlags) || startsWithOneOf(option, toolkitInlineOptions))
            continue;
        // Has to come before the dash tests below, because the list also holds "--help",
        // "--version" and "-h", which would otherwise be called unknown. "-style fusion upload"
        // ends here, with "fusion" already skipped as a value.
        if (leadingArguments.contains(argument))
            return QStringLiteral("'%1' comes first: talvessa %1 ...").arg(argument);
        if (!argument.startsWith(u'-'))
            return QStringLiteral("Unexpected argument '%1'. Run 'talvessa --help' for the "
                                  "commands; a command comes first.")
                .arg(argument);
        return unknownOption(argument);
    }
    // One non-empty variable is enough; no connection to a display is tried here.
    const bool displayAvailable =
        platformGiven || isSet("QT_QPA_PLATFORM") || isSet("DISPLAY") || isSet("WAYLAND_DISPLAY");
    if (!displayAvailable)
        return noDisplay();
    return std::nullopt;
}

} // namespace talvessa
