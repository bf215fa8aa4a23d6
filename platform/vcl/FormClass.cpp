/*
 * Looks up published fields and handlers by exact name, giving null for an unknown one. A pointer
 * found refers into the FormClass's own map, so it must not be used after that object is gone.
 */
#include "vcl/FormClass.h"

namespace vcl {
namespace {

template <class Map>
auto findIn(const Map& m, const std::string& name) -> const typename Map::mapped_type*
{
    auto it = m.find(name);
    return it == m.end() ? nullptr : &it->second;
}

}  // namespace

const FormClass::FieldSetter* FormClass::FindField(const std::string& name) const { return findIn(fields_, name); }
const FormClass::NotifyBinder* FormClass::FindNotify(const std::string& name) const { return findIn(notify_, name); }
const FormClass::CloseBinder* FormClass::FindClose(const std::string& name) const { return findIn(close_, name); }

}  // namespace vcl
