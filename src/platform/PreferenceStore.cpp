#include "platform/PreferenceStore.h"

#include <QSettings>
#include <QStringList>

namespace talvessa {

PreferenceStore::PreferenceStore()
    : m_settings(std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                             QStringLiteral("Talvessa"),
                                             QStringLiteral("Talvessa")))
{}

PreferenceStore::PreferenceStore(const QString& filePath)
    : m_settings(std::make_unique<QSettings>(filePath, QSettings::IniFormat))
{}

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
    const qint64 number = m_settings->value(key).toString().trimmed().toLongLong(&ok);
    return ok ? number : 0;
}

bool PreferenceStore::contains(const QString& key) const
{
    return m_settings->contains(key);
}

void PreferenceStore::setString(const QString& key, const QString& value)
{
    m_settings->setValue(key, value);
    m_settings->sync();
}

void PreferenceStore::setInteger(const QString& key, qint64 value)
{
    m_settings->setValue(key, value);
    m_settings->sync();
}

void PreferenceStore::remove(const QString& key)
{
    m_settings->remove(key);
    m_settings->sync();
}

} // namespace talvessa
