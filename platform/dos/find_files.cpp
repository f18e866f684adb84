// Directory search, DOS functions 4Eh and 4Fh.  The entries found live in the
// session; the 21 reserved bytes of the caller's record carry the search's
// number and how far it has gone, so a copied record continues on its own, as
// the real one does.
#include <cstring>
#include <vector>

#include "dos.h"
#include "platform/core/session.h"
#include "platform/machine/machine.h"

namespace {

constexpr char kMagic[4] = {'D', 'W', 'F', 'S'};
// Searches are never closed in DOS; the oldest are forgotten past this many.
constexpr std::size_t kKeptSearches = 64;

struct Search {
    std::uint32_t id = 0;
    std::vector<platform::DosEntry> entries;
};

struct FindState {
    std::vector<Search> searches;  // oldest first
    std::uint32_t lastId = 0;
};

FindState& State() { return platform::Session::current().state<FindState>(); }

void Fill(find_t* info, const platform::DosEntry& entry) {
    info->attrib = static_cast<char>(entry.attributes);
    info->wr_time = entry.dosTime;
    info->wr_date = entry.dosDate;
    info->size = static_cast<std::int32_t>(entry.size);  // the 32-bit size, as DOS reports it
    std::memset(info->name, 0, sizeof(info->name));
    std::memcpy(info->name, entry.name.data(), std::min(entry.name.size(), sizeof(info->name) - 1));
}

// Delivers entry `next` of a search and notes in the record where to go on.
unsigned Deliver(const Search& search, std::uint32_t next, find_t* info) {
    if (next >= search.entries.size()) return DOSERR_NO_MORE_FILES;
    Fill(info, search.entries[next]);
    ++next;
    std::memcpy(info->reserved, kMagic, sizeof(kMagic));
    std::memcpy(info->reserved + 4, &search.id, sizeof(search.id));
    std::memcpy(info->reserved + 8, &next, sizeof(next));
    return 0;
}

}  // namespace

unsigned _dos_findfirst(const char* path, unsigned attributes, struct find_t* fileInfo) {
    if (path == nullptr || fileInfo == nullptr) return DOSERR_INVALID_FUNCTION;
    std::memset(fileInfo->reserved, 0, sizeof(fileInfo->reserved));
    Search search;
    auto status =
        platform::Session::current().machine().find(path, attributes & 0xFF, search.entries);
    if (!status) return status.error;
    if (search.entries.empty()) return DOSERR_NO_MORE_FILES;
    FindState& state = State();
    search.id = ++state.lastId;
    unsigned result = Deliver(search, 0, fileInfo);
    if (state.searches.size() == kKeptSearches) state.searches.erase(state.searches.begin());
    state.searches.push_back(std::move(search));
    return result;
}

unsigned _dos_findnext(struct find_t* fileInfo) {
    if (fileInfo == nullptr) return DOSERR_INVALID_FUNCTION;
    if (std::memcmp(fileInfo->reserved, kMagic, sizeof(kMagic)) != 0) return DOSERR_NO_MORE_FILES;
    std::uint32_t id = 0, next = 0;
    std::memcpy(&id, fileInfo->reserved + 4, sizeof(id));
    std::memcpy(&next, fileInfo->reserved + 8, sizeof(next));
    for (const auto& search : State().searches) {
        if (search.id == id) return Deliver(search, next, fileInfo);
    }
    return DOSERR_NO_MORE_FILES;
}
