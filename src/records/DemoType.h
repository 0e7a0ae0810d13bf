#pragma once

#include <QString>

#include <array>
#include <optional>

namespace talvessa {

// The three demo data sets, in the order they are offered.
enum class DemoType { quora, curricula, rag };

inline constexpr std::array<DemoType, 3> allDemoTypes{DemoType::quora, DemoType::curricula,
                                                      DemoType::rag};

// "Quora", "Curricula", "RAG": also the display name and the identity.
QString rawValue(DemoType type);
// Only an exact, case-sensitive raw value gives a type.
std::optional<DemoType> demoTypeFromRawValue(const QString& raw);
// Resource name of the data-set file ("QuoraData"; its extension is "json").
QString dataSetResourceName(DemoType type);
inline const QString dataSetExtension = QStringLiteral("json");

} // namespace talvessa
