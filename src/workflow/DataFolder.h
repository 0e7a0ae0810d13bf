#pragma once

#include "platform/ResourceBundle.h"

#include <QString>

#include <optional>

namespace talvessa {

class PreferenceStore;

// Where the window takes its data sets from: the application's built-in
// resources, or a folder of the user's own holding files of the same names
// (as `talvessa upload --resources` takes them). The user's choice is kept
// in the preference store, when there is one, under preferenceKey.
class DataFolder {
public:
    static inline const QString preferenceKey = QStringLiteral("data_folder");

    // Reads the stored choice; `store` may be null and must outlive this.
    DataFolder(PreferenceStore* store, ResourceBundle builtIn);

    ResourceBundle resources() const;
    // The user's folder, or nothing while the built-in data is used.
    std::optional<QString> ownFolder() const { return m_ownFolder; }

    // Why `path` cannot serve: not a folder, or none of the data-set files
    // in it. Nothing when it can.
    static std::optional<QString> refusal(const QString& path);

    // Takes `path` and stores the choice; returns the refusal instead when
    // it cannot serve, and changes nothing then.
    std::optional<QString> useOwnFolder(const QString& path);
    void useBuiltIn();

private:
    PreferenceStore* m_store;
    ResourceBundle m_builtIn;
    std::optional<QString> m_ownFolder;
};

} // namespace talvessa
