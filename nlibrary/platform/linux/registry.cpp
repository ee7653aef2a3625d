/*
 * Keeps a registry-like tree of keys and values in memory for the life of the process. The Set
 * functions build the tree by root and path, while readers open a key for a handle, query values
 * through it and close it again. A handle stores a path that is walked anew on each query, so it
 * sees later changes to the tree. Each public function holds the store's one mutex for its whole
 * run, and the helpers rely on that.
 */
#include "nlibrary/platform/registry.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

struct Value {
    uint32_t type = 0;
    std::vector<uint8_t> bytes;
};

// Owns its subkeys, so dropping a key drops everything below it. Names are kept only in folded
// form; their original case is lost.
struct Key {
    bool readOnly = false;
    std::map<std::u16string, std::unique_ptr<Key>> subkeys; // by folded name
    std::map<std::u16string, Value> values;                 // by folded name
};

// An open handle names its key by root and folded path rather than pointing
// into the tree, so that clearing the store can never leave it dangling.
struct OpenKey {
    NPlatformRegistryHandle root;
    std::vector<std::u16string> path;
};

struct Store {
    std::mutex lock;
    std::map<NPlatformRegistryHandle, Key> roots;
    std::map<NPlatformRegistryHandle, OpenKey> open;
    // Counts up with each successful open, so a closed handle does not come to mean a key opened
    // later.
    NPlatformRegistryHandle nextHandle = 0x1000;
};

Store& TheStore() {
    static Store store;
    return store;
}

bool IsRoot(NPlatformRegistryHandle h) {
    // Relies on the root constants forming one unbroken range from the first to the last named
    // here.
    return h >= NPlatformRegistryClassesRoot && h <= NPlatformRegistryUsers;
}

// The registry compares names without regard to case.
std::u16string Fold(const NString& text, int32_t start, int32_t end) {
    std::u16string out;
    for (int32_t i = start; i < end; ++i) {
        char16_t c = text[i];
        // Only A to Z are folded; other letters must match exactly.
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c + 32);
        out.push_back(c);
    }
    return out;
}

std::vector<std::u16string> SplitPath(const NString& path) {
    std::vector<std::u16string> parts;
    int32_t start = 0;
    for (int32_t i = 0; i <= path.Length(); ++i) {
        // Runs one step past the end so that the last part is stored too. Empty parts are dropped:
        // "Software\App\" gives "software" and "app", and an empty path gives no parts, which
        // means the starting key itself.
        if (i == path.Length() || path[i] == u'\\') {
            if (i > start)
                parts.push_back(Fold(path, start, i));
            start = i + 1;
        }
    }
    return parts;
}

// The handle's root and path; false for an unknown handle. Caller holds the lock.
bool Resolve(Store& s, NPlatformRegistryHandle h, OpenKey& out) {
    if (IsRoot(h)) {
        out = OpenKey{h, {}};
        return true;
    }
    auto it = s.open.find(h);
    if (it == s.open.end())
        return false;
    out = it->second;
    return true;
}

Key* Find(Store& s, const OpenKey& k) {
    // Indexing creates a missing root, so a root is found even in an empty store. The returned
    // pointer is good only while the lock is held.
    Key* key = &s.roots[k.root];
    for (const auto& part : k.path) {
        auto it = key->subkeys.find(part);
        if (it == key->subkeys.end())
            return nullptr;
        key = it->second.get();
    }
    return key;
}

Key* Make(Store& s, NPlatformRegistryHandle root, const NString& path) {
    Key* key = &s.roots[root];
    for (const auto& part : SplitPath(path)) {
        // Indexing adds an empty slot for a new name, which is filled at once, so no null subkey
        // stays in the tree.
        auto& slot = key->subkeys[part];
        if (!slot)
            slot = std::make_unique<Key>();
        key = slot.get();
    }
    return key;
}

} // namespace

// The name is taken relative to the parent, and nothing is created for a missing key. The output
// handle is written only on success.
int32_t NPlatformRegistryOpen(NPlatformRegistryHandle parent, const NString& name, uint32_t access,
                              NPlatformRegistryHandle* key) {
    Store& s = TheStore();
    std::lock_guard<std::mutex> guard(s.lock);
    OpenKey k;
    if (!Resolve(s, parent, k))
        return NPlatformRegistryBadHandle;
    for (auto& part : SplitPath(name))
        k.path.push_back(std::move(part));
    Key* found = Find(s, k);
    if (found == nullptr)
        return NPlatformRegistryNotFound;
    // Reading bits are always granted; any other requested bit is refused on a read-only key. Only
    // the key's own flag counts, not that of its parents.
    if (found->readOnly && (access & ~NPlatformRegistryReadAccess) != 0)
        return NPlatformRegistryAccessDenied;
    const NPlatformRegistryHandle h = s.nextHandle++;
    s.open[h] = std::move(k);
    *key = h;
    return NPlatformRegistryOk;
}

int32_t NPlatformRegistryQuery(NPlatformRegistryHandle key, const NString& name, uint32_t* type,
                               uint8_t* data, uint32_t* size) {
    Store& s = TheStore();
    std::lock_guard<std::mutex> guard(s.lock);
    OpenKey k;
    if (!Resolve(s, key, k))
        return NPlatformRegistryBadHandle;
    Key* found = Find(s, k);
    // The handle can outlive its key, for instance after the store was cleared.
    if (found == nullptr)
        return NPlatformRegistryNotFound;
    auto it = found->values.find(Fold(name, 0, name.Length()));
    if (it == found->values.end())
        return NPlatformRegistryNotFound;
    const Value& v = it->second;
    const auto n = static_cast<uint32_t>(v.bytes.size());
    if (type != nullptr)
        *type = v.type;
    // Without a data buffer this is a question about type and size alone.
    if (data == nullptr) {
        if (size != nullptr)
            *size = n;
        return NPlatformRegistryOk;
    }
    if (size == nullptr)
        return NPlatformRegistryMoreData;
    // The size is room on the way in and the value's length on the way out, even on failure: with
    // room for 4 bytes and a value of 8, size becomes 8, nothing is copied, and the caller can
    // retry with enough space.
    const uint32_t room = *size;
    *size = n;
    if (room < n)
        return NPlatformRegistryMoreData;
    if (n > 0)
        std::memcpy(data, v.bytes.data(), n);
    return NPlatformRegistryOk;
}

int32_t NPlatformRegistryClose(NPlatformRegistryHandle key) {
    Store& s = TheStore();
    std::lock_guard<std::mutex> guard(s.lock);
    // Root handles are not in the table of open ones, so closing a root gives the bad-handle
    // result.
    return s.open.erase(key) == 1 ? NPlatformRegistryOk : NPlatformRegistryBadHandle;
}

void NPlatformRegistrySetKey(NPlatformRegistryHandle root, const NString& path) {
    Store& s = TheStore();
    std::lock_guard<std::mutex> guard(s.lock);
    // Creates the parents on the way; an existing key keeps its contents.
    Make(s, root, path);
}

void NPlatformRegistrySetValue(NPlatformRegistryHandle root, const NString& path,
                               const NString& name, uint32_t type, const void* data,
                               uint32_t size) {
    Store& s = TheStore();
    std::lock_guard<std::mutex> guard(s.lock);
    // Replaces an existing value of the same folded name. The read-only flag is not consulted, as
    // it governs opening only.
    Value& v = Make(s, root, path)->values[Fold(name, 0, name.Length())];
    v.type = type;
    const auto* bytes = static_cast<const uint8_t*>(data);
    // With null data an empty value is stored, whatever size says.
    v.bytes.assign(bytes, bytes + (data != nullptr ? size : 0));
}

void NPlatformRegistrySetReadOnly(NPlatformRegistryHandle root, const NString& path,
                                  bool readOnly) {
    Store& s = TheStore();
    std::lock_guard<std::mutex> guard(s.lock);
    Make(s, root, path)->readOnly = readOnly;
}

void NPlatformRegistryClearStore() {
    Store& s = TheStore();
    std::lock_guard<std::mutex> guard(s.lock);
    // Open handles stay registered; their queries report not found until the same path is made
    // again.
    s.roots.clear();
}
