#include "archive_reader.h"

namespace dvh {

const char* ArchiveErrorName(ArchiveError error) {
    switch (error) {
    case ArchiveError::None: return "None";
    case ArchiveError::Unreadable: return "Unreadable";
    case ArchiveError::Unsupported: return "Unsupported";
    case ArchiveError::Damaged: return "Damaged";
    case ArchiveError::TooLarge: return "TooLarge";
    case ArchiveError::Cancelled: return "Cancelled";
    case ArchiveError::OutOfMemory: return "OutOfMemory";
    }
    return "Unknown";
}

}  // namespace dvh
