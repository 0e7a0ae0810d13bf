/*
 * Keeps preferences in an INI file through QSettings and records problems as text instead of
 * throwing. Each constructor checks once whether an existing file can be read, and the result
 * holds for the life of the store. Each setter first asks whether changes are refused, then
 * changes the value and saves at once. Reads go on working after a problem and find whatever
 * QSettings holds.
 */
#include "platform/PreferenceStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>

namespace talvessa {

PreferenceStore::PreferenceStore()
    : m_settings(std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                             QStringLiteral("Talvessa"),
                                             QStringLiteral("Talvessa")))
{
    checkRead();
}

PreferenceStore::PreferenceStore(const QString& filePath)
    : m_settings(std::make_unique<QSettings>(filePath, QSettings::IniFormat))
{
    checkRead();
}

// Must run after m_settings is set and before any change, because refuseChange() relies on what it
// records.
void PreferenceStore::checkRead()
{
    const QString path = QDir::toNativeSeparators(m_settings->fileName());
    const QFileInfo file(m_settings->fileName());
    // A file that does not exist yet is no problem: the first change may create it.
    if (!file.exists())
        return;
    if (file.isDir()) {
        m_readProblem = QStringLiteral("The settings file %1 is a folder.").arg(path);
        return;
    }
    // Opening the file yields the system's own reason for the message, and the probe closes it
    // again on return.
    QFile probe(file.filePath());
    if (!probe.open(QIODevice::ReadOnly)) {
        m_readProblem = QStringLiteral("The settings file %1 cannot be read: %2.")
                            .arg(path, probe.errorString());
        return;
    }
    if (m_settings->status() == QSettings::FormatError)
        m_readProblem =
            QStringLiteral("The settings file %1 is not in a form Talvessa reads.").arg(path);
}

// True means the caller must return without touching m_settings; the reason is then in
// m_writeProblem.
bool PreferenceStore::refuseChange()
{
    // QSettings would write its defaults over the file at the latest when it
    // goes: nothing is changed in it at all.
    if (m_readProblem.isEmpty())
        return false;
    m_writeProblem = m_readProblem + QStringLiteral(" Nothing was changed in it.");
    return true;
}

void PreferenceStore::save()
{
    // sync() writes pending changes out and also takes in changes made to the file by other
    // processes. Its outcome is known only through status().
    m_settings->sync();
    if (m_settings->status() == QSettings::NoError)
        return;
    const QString path = QDir::toNativeSeparators(m_settings->fileName());
    const QFileInfo file(m_settings->fileName());
    // The checks run from the most specific cause to the most general, as QSettings reports only
    // that access failed.
    QString reason;
    if (file.isDir())
        reason = QStringLiteral("a folder is in its place");
    else if (!QFileInfo(file.absolutePath()).isDir())
        reason = QStringLiteral("its folder cannot be made");
    else
        reason = QStringLiteral("the file or its folder cannot be written");
    // A later successful save does not clear this text, so one failed change stays visible for the
    // life of the store.
    m_writeProblem = QStringLiteral("The settings could not be saved to %1: %2.").arg(path, reason);
}

PreferenceStore::~PreferenceStore() = default;

QString PreferenceStore::filePath() const
{
    return m_settings->fileName();
}

std::optional<QString> PreferenceStore::string(const QString& key) const
{
    const QVariant value = m_settings->value(key);
    if (!value.isValid())
        return std::nullopt;
    // An unquoted value with commas, edited by hand, reads back as a list.
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList().join(QStringLiteral(", "));
    return value.toString();
}

qint64 PreferenceStore::integer(const QString& key) const
{
    bool ok = false;
    // Values from an INI file come back as text, so the number is parsed from it: " 42 " gives 42,
    // while "4x" gives 0. Callers that must tell a stored 0 from an absent key can ask contains().
    const qint64 number = m_settings->value(key).toString().trimmed().toLongLong(&ok);
    return ok ? number : 0;
}

bool PreferenceStore::contains(const QString& key) const
{
    return m_settings->contains(key);
}

void PreferenceStore::setString(const QString& key, const QString& value)
{
    if (refuseChange())
        return;
    m_settings->setValue(key, value);
    save();
}

void PreferenceStore::setInteger(const QString& key, qint64 value)
{
    if (refuseChange())
        return;
    m_settings->setValue(key, value);
    save();
}

void PreferenceStore::remove(const QString& key)
{
    if (refuseChange())
        return;
    m_settings->remove(key);
    save();
}

} // namespace talvessa
