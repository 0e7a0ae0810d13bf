/*
 * Builds the About dialog as a single rich-text label above a Close button. The constructor
 * assembles the HTML piece by piece: version, component list, Qt version, README link and manual
 * hint. The README paragraph depends on installedReadme, which searches relative to the running
 * executable, and is left out when no file is found.
 */
#include "ui/AboutDialog.h"

#include "ui/Icons.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QUrl>
#include <QVBoxLayout>

namespace talvessa {

namespace {

// Plain string pointers let the table be constexpr. The strings go into the HTML unescaped and are
// read as Latin-1, so entries must avoid markup characters such as & and <.
struct Component {
    const char* name;
    const char* licence;
};

// What the executable links, and under which licence each comes. The Debian
// package's copyright file names them too, read from this table by
// cmake/Package.cmake: one {"name", "licence"} pair per entry.
constexpr Component components[] = {
    {"Qt 6", "LGPL-3.0"},
    {"QCoro", "MIT"},
    {"MariaDB Connector/C", "LGPL-2.1-or-later"},
    {"Poppler", "GPL-2.0-or-later"},
    {"ICU", "Unicode-3.0"},
    {"QtKeychain", "BSD-3-Clause"},
    {"OpenSSL", "Apache-2.0"},
};

} // namespace

QString AboutDialog::installedReadme()
{
    // <prefix>/bin/talvessa and <prefix>/share/doc/talvessa/README.md, in the
    // build tree too.
    const QDir bin(QCoreApplication::applicationDirPath());
    // Tried in order, and the first regular file wins. With the executable in /a/b/c/bin, the
    // candidates are /a/b/c/share/doc/talvessa/README.md and then /a/README.md.
    for (const QString& candidate : {QStringLiteral("../share/doc/talvessa/README.md"),
                                     QStringLiteral("../../../README.md")}) {
        const QFileInfo file(bin.filePath(candidate));
        // The canonical path has no ".." parts or symbolic links left, so the dialog shows the
        // file's real location.
        if (file.isFile())
            return file.canonicalFilePath();
    }
    return {};
}

AboutDialog::AboutDialog(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("aboutDialog"));
    setWindowTitle(QStringLiteral("About Talvessa"));
    auto* layout = new QVBoxLayout(this);

    QString text = QStringLiteral("<h3>Talvessa %1</h3>"
                                  "<p>Fills the tables of a vector-search database with demo data "
                                  "sets and their embedding vectors.</p>"
                                  "<p>Built on:</p><ul>")
                       .arg(QStringLiteral(TALVESSA_VERSION).toHtmlEscaped());
    for (const Component& component : components)
        text +=
            QStringLiteral("<li>%1 (%2)</li>")
                .arg(QString::fromLatin1(component.name), QString::fromLatin1(component.licence));
    // qVersion reports the library loaded at run time, which can differ from the one compiled
    // against.
    text += QStringLiteral("</ul><p>Qt in use: %1.</p>").arg(QString::fromLatin1(qVersion()));
    const QString readme = installedReadme();
    // The link target is percent-encoded as a URL and then escaped for the attribute, while the
    // visible path is only escaped. Without this, a space or & in the path could break the link or
    // the markup.
    if (!readme.isEmpty())
        text += QStringLiteral("<p>The README: <a href=\"%1\">%2</a></p>")
                    .arg(QUrl::fromLocalFile(readme).toString(QUrl::FullyEncoded).toHtmlEscaped(),
                         QDir::toNativeSeparators(readme).toHtmlEscaped());
    text += QStringLiteral("<p>The manual: <code>man talvessa</code></p>");

    auto* label = new QLabel(text, this);
    label->setObjectName(QStringLiteral("aboutText"));
    label->setTextFormat(Qt::RichText);
    label->setWordWrap(true);
    // Makes the label open links itself; otherwise it would only emit linkActivated.
    label->setOpenExternalLinks(true);
    label->setTextInteractionFlags(Qt::TextBrowserInteraction | Qt::TextSelectableByKeyboard);
    layout->addWidget(label);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // Close has the reject role in a button box, so a click arrives as rejected, not accepted.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    setWindowIcon(Icons::application());
}

} // namespace talvessa
