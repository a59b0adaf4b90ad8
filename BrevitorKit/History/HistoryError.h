#pragma once

#include "BrevitorKit/Common/LocalizedError.h"
#include "BrevitorKit/Common/UUID.h"

namespace BrevitorKit {

// The failures of the history stores.
class HistoryError : public LocalizedError {
public:
    enum class Kind { duplicateID };

    // An entry with this id is already stored.
    static HistoryError duplicateID(const UUID& id) { return HistoryError(Kind::duplicateID, id); }

    Kind kind() const noexcept { return kind_; }
    const UUID& id() const noexcept { return id_; }

    bool operator==(const HistoryError& other) const { return kind_ == other.kind_ && id_ == other.id_; }

    static constexpr const char* duplicateIDMessage = "This summary is already in your history.";

private:
    HistoryError(Kind kind, const UUID& id) : LocalizedError(duplicateIDMessage), kind_(kind), id_(id) {}

    Kind kind_;
    UUID id_;
};

} // namespace BrevitorKit
