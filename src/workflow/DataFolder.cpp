/*
 * Decides between the built-in data and a folder chosen by the user, with m_ownFolder as the only
 * state: while it is empty, the built-in resources are handed out. The constructor restores a
 * stored folder without checking it, whereas a new one has to pass refusal() first. Changes are
 * written through to the store at once, if there is one.
 */
#include "workflow/DataFolder.h"

#include "platform/PreferenceStore.h"
#include "records/DemoType.h"

#include <QDir>
#include <QFileInfo>

namespace talvessa {

DataFolder::DataFolder(PreferenceStore* store, ResourceBundle builtIn)
    : m_store(store)
    , m_builtIn(std::move(builtIn))
{
    if (!m_store)
        return;
    // A stored folder that has gone stays chosen: the run then says what is
    // missing, rather than quietly uploading other data.
    const std::optional<QString> stored = m_store->string(preferenceKey);
    if (stored && !stored->isEmpty())
        m_ownFolder = *stored;
}

ResourceBundle DataFolder::resources() const
{
    return m_ownFolder ? ResourceBundle(*m_ownFolder) : m_builtIn;
}

std::optional<QString> DataFolder::refusal(const QString& path)
{
    if (!QFileInfo(path).isDir())
        return QStringLiteral("'%1' is not a folder.").arg(QDir::toNativeSeparators(path));
    const ResourceBundle bundle(path);
    QStringList names;
    for (DemoType type : allDemoTypes) {
        // One data-set file is enough to accept the folder; the names collected so far matter only
        // when none is found.
        if (bundle.locate(dataSetResourceName(type), dataSetExtension))
            return std::nullopt;
        names.append(dataSetResourceName(type) + u'.' + dataSetExtension);
    }
    return QStringLiteral("'%1' holds none of the data-set files %2.")
        .arg(QDir::toNativeSeparators(path), names.join(QStringLiteral(", ")));
}

std::optional<QString> DataFolder::useOwnFolder(const QString& path)
{
    // Checked before anything is assigned, so a refused path leaves both the current and the
    // stored choice as they were.
    if (auto refused = refusal(path))
        return refused;
    // Made absolute so that the stored path still means the same folder when a later start has
    // another working directory.
    m_ownFolder = QFileInfo(path).absoluteFilePath();
    if (m_store)
        m_store->setString(preferenceKey, *m_ownFolder);
    return std::nullopt;
}

void DataFolder::useBuiltIn()
{
    m_ownFolder.reset();
    // The key is removed rather than set to a built-in value, so the next start finds no choice
    // and uses the built-in data.
    if (m_store)
        m_store->remove(preferenceKey);
}

} // namespace talvessa
