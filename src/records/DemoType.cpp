/*
 * Derives parsing and resource names from one switch, so each name is spelled only once.
 */
#include "records/DemoType.h"

namespace talvessa {

QString rawValue(DemoType type)
{
    switch (type) {
    case DemoType::quora:
        return QStringLiteral("Quora");
    case DemoType::curricula:
        return QStringLiteral("Curricula");
    case DemoType::rag:
        return QStringLiteral("RAG");
    }
    Q_UNREACHABLE();
    return {};
}

std::optional<DemoType> demoTypeFromRawValue(const QString& raw)
{
    // Comparing against rawValue() keeps both directions in step; a type left out of allDemoTypes
    // would never be found.
    for (DemoType type : allDemoTypes) {
        if (rawValue(type) == raw)
            return type;
    }
    return std::nullopt;
}

QString dataSetResourceName(DemoType type)
{
    return rawValue(type) + QStringLiteral("Data");
}

} // namespace talvessa
