// kernel32: the program's resources, from the resource store: the files the
// build links into the executable as they are (embedded.h), so that the bytes
// are the executable's own, in its file as in its memory. The index is built once, and names are matched
// ASCII case-insensitively against it; a caller's name never becomes part of
// a path.
#include "winapi/embedded.h"
#include "winapi/resource_store.h"
#include "winapi/winapi.h"

#include <link.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

struct Entry {
    std::string type;
    std::string name;
    std::span<const std::byte> bytes;
    std::uint64_t fileOffset = 0;  // of its first byte, in the executable's file
};

// Where the executable's read-only data at `p` lies in its file: the segment
// of the program's own (the first object the loader lists) that holds it
// maps that part of the file.
std::uint64_t fileOffsetOf(const void* p)
{
    struct Search {
        std::uintptr_t address;
        std::uint64_t offset = 0;
    } search{reinterpret_cast<std::uintptr_t>(p)};
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            auto& s = *static_cast<Search*>(data);
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const ElfW(Phdr)& segment = info->dlpi_phdr[i];
                const std::uintptr_t start = info->dlpi_addr + segment.p_vaddr;
                if (segment.p_type == PT_LOAD && s.address >= start && s.address < start + segment.p_filesz)
                    s.offset = s.address - start + segment.p_offset;
            }
            return 1;  // the program itself is all there is to look at
        },
        &search);
    return search.offset;
}

std::string upper(std::string_view s)
{
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : char(c); });
    return out;
}

class Store {
public:
    static const Store& instance()
    {
        static const Store store;
        return store;
    }

    // Handles are 1-based indices into the table.
    std::uint32_t find(std::string_view type, std::string_view name) const
    {
        auto it = index_.find({upper(type), upper(name)});
        return it == index_.end() ? 0 : it->second + 1;
    }

    const Entry* at(std::uint32_t handle) const
    {
        return handle >= 1 && handle <= entries_.size() ? &entries_[handle - 1] : nullptr;
    }

    std::optional<winapi::ResourcePlace> place(const void* p) const
    {
        auto b = static_cast<const std::byte*>(p);
        for (const Entry& e : entries_) {
            const std::byte* begin = e.bytes.data();
            const std::size_t size = e.bytes.size();
            if (b >= begin && b < begin + size)
                return winapi::ResourcePlace{{b, std::size_t(begin + size - b)}, e.fileOffset + std::uint64_t(b - begin)};
        }
        return std::nullopt;
    }

private:
    Store()
    {
        for (std::size_t i = 0; i < grumpel_resource_count; ++i) {
            const winapi::EmbeddedResource& r = grumpel_resources[i];
            Entry e{upper(r.type), upper(r.name), {r.begin, std::size_t(r.end - r.begin)}, fileOffsetOf(r.begin)};
            index_.emplace(std::pair{e.type, e.name}, entries_.size());
            entries_.push_back(std::move(e));
        }
    }

    std::vector<Entry> entries_;
    std::map<std::pair<std::string, std::string>, std::size_t> index_;
};

}  // namespace

namespace winapi {

std::span<const std::byte> resourceBytes(std::string_view type, std::string_view name)
{
    const Store& s = Store::instance();
    const Entry* e = s.at(s.find(type, name));
    return e ? e->bytes : std::span<const std::byte>{};
}

std::optional<ResourcePlace> resourceAt(const void* p)
{
    return p ? Store::instance().place(p) : std::nullopt;
}

}  // namespace winapi

// FindResourceA (kernel32)
HRSRC FindResourceA(HMODULE hModule, LPCSTR lpName, LPCSTR lpType)
{
    // Only the program's own module holds resources.
    if (hModule != HMODULE{0} || !lpName || !lpType)
        return HRSRC{0};
    return HRSRC{Store::instance().find(lpType, lpName)};
}

// LoadResource (kernel32)
HGLOBAL LoadResource(HMODULE hModule, HRSRC hResInfo)
{
    if (hModule != HMODULE{0} || !Store::instance().at(std::uint32_t(hResInfo)))
        return HGLOBAL{0};
    return HGLOBAL{std::uint32_t(hResInfo)};
}

// LockResource (kernel32)
const void* LockResource(HGLOBAL hResData)
{
    const Entry* e = Store::instance().at(std::uint32_t(hResData));
    return e ? e->bytes.data() : nullptr;
}

// SizeofResource (kernel32)
DWORD SizeofResource(HMODULE hModule, HRSRC hResInfo)
{
    const Entry* e = hModule == HMODULE{0} ? Store::instance().at(std::uint32_t(hResInfo)) : nullptr;
    return e ? DWORD(e->bytes.size()) : 0;
}

// FreeResource (kernel32)
BOOL FreeResource(HGLOBAL)
{
    // The bytes belong to the executable's image: there is nothing to free,
    // and a clip that is still playing keeps its bytes.
    return FALSE;
}
