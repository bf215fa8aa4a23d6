// 32-bit handles for the layer's objects. An unknown or stale handle finds
// nothing, so a call with it fails harmlessly.
#pragma once

#include <cstdint>
#include <unordered_map>

namespace winapi {

template <class T>
class HandleTable {
public:
    std::uint32_t add(T* object)
    {
        const std::uint32_t h = next_++;
        objects_[h] = object;
        return h;
    }
    void remove(std::uint32_t handle) { objects_.erase(handle); }
    T* find(std::uint32_t handle) const
    {
        auto it = objects_.find(handle);
        return it == objects_.end() ? nullptr : it->second;
    }

private:
    std::unordered_map<std::uint32_t, T*> objects_;
    std::uint32_t next_ = 1;  // 0 is the null handle; handles are never reused
};

}  // namespace winapi
