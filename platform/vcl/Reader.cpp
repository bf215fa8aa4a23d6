/*
 * Turns a parsed form definition into live components. Read checks the class, then ReadObject
 * walks the tree depth first, setting an object's properties before creating its children through
 * CreateChild. Components call back into the reader from ReadProperty to bind handlers or to queue
 * references by name, which are resolved once the whole tree exists. Any mismatch ends the read
 * with an error that carries the file name and line.
 */
#include "vcl/Reader.h"

#include "vcl/Buttons.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Forms.h"
#include "vcl/Menus.h"
#include "vcl/StdCtrls.h"

#include <map>

namespace vcl {
namespace {

using ComponentClass = TComponent* (*)(TComponent* Owner);

template <class T>
TComponent* make(TComponent* Owner)
{
    return new T(Owner);
}

// The component classes a definition may name: the ones the program's forms
// are made of.
const ComponentClass* FindComponentClass(const std::string& name)
{
    // The map is static, so the pointer returned into it stays valid after the call.
    static const std::map<std::string, ComponentClass, std::less<>> classes = {
        {"TImage", make<TImage>},         {"TPanel", make<TPanel>},       {"TLabel", make<TLabel>},
        {"TBitBtn", make<TBitBtn>},       {"TPopupMenu", make<TPopupMenu>}, {"TMenuItem", make<TMenuItem>},
    };
    auto it = classes.find(name);
    return it == classes.end() ? nullptr : &it->second;
}

}  // namespace

// The form and its class are held by reference and must outlive the reader.
DfmReader::DfmReader(std::string fileName, TForm& root, const FormClass& formClass)
    : fileName_(std::move(fileName)), root_(root), class_(formClass)
{
}

void DfmReader::Fail(int line, const std::string& what) const { throw ReadErrorAt(fileName_, line, what); }

void DfmReader::Read(std::string_view text)
{
    const DfmObject top = ParseDefinition(fileName_, text);
    if (top.className != class_.ClassName())
        Fail(top.line, "the definition is of " + top.className + ", not " + class_.ClassName());
    root_.SetName(top.name);
    ReadObject(top, root_);
    // References wait until here because a property may name a component defined further down,
    // such as a label that names a popup menu listed after it.
    for (auto& [value, fix] : fixups_) {
        TComponent* target = root_.FindComponent(value.text);
        if (!target)
            Fail(value.line, "no component named " + value.text);
        fix(target);
    }
}

void DfmReader::ReadObject(const DfmObject& object, TComponent& component)
{
    for (const auto& [name, value] : object.properties) {
        bool known = false;
        try {
            // DfmBadValue is rethrown with the line, property and object added. A false return
            // means that no class in the component's chain took the property.
            known = component.ReadProperty(name, value, *this);
        } catch (const DfmBadValue& bad) {
            Fail(value.line, name + " of " + object.name + ": " + bad.what);
        }
        if (!known)
            Fail(value.line, "unknown property " + name + " of " +
                                 (&component == &root_ ? class_.ClassName() : std::string(component.ClassName())));
    }
    for (const DfmObject& child : object.children)
        ReadObject(child, *CreateChild(child, component));
}

TComponent* DfmReader::CreateChild(const DfmObject& child, TComponent& parent)
{
    const ComponentClass* cls = FindComponentClass(child.className);
    if (!cls)
        Fail(child.line, "unknown class " + child.className);
    // Names are unique across the whole form, not just within one parent, since fixups look them
    // up from the root.
    if (root_.FindComponent(child.name))
        Fail(child.line, "a second component named " + child.name);
    const FormClass::FieldSetter* field = class_.FindField(child.name);
    if (!field)
        Fail(child.line, class_.ClassName() + " has no field " + child.name);

    // The form owns the component however deeply it is nested; the visual or menu parent is set
    // separately below.
    TComponent* c = (*cls)(&root_);
    c->SetName(child.name);
    // The setter returns false when the component's class does not fit the form's field.
    if (!(*field)(root_, c))
        Fail(child.line, "field " + child.name + " of " + class_.ClassName() + " cannot hold a " + child.className);

    auto* control = dynamic_cast<TControl*>(c);
    auto* item = dynamic_cast<TMenuItem*>(c);
    // Controls go into controls, and menu items into a popup menu's root or another item. A
    // component that is neither, such as a TPopupMenu, is accepted only directly under the form.
    if (control && dynamic_cast<TControl*>(&parent)) {
        control->SetParent(static_cast<TControl*>(&parent));
    } else if (item && dynamic_cast<TPopupMenu*>(&parent)) {
        static_cast<TPopupMenu&>(parent).Items()->Add(item);
    } else if (item && dynamic_cast<TMenuItem*>(&parent)) {
        static_cast<TMenuItem&>(parent).Add(item);
    } else if (control || item || &parent != &root_) {
        Fail(child.line, std::string("a ") + child.className + " cannot be placed in a " +
                             (&parent == &root_ ? class_.ClassName() : std::string(parent.ClassName())));
    }
    return c;
}

// The class supplies a binder by name, and calling it with root_ ties the handler to this form
// instance.
TNotifyEvent DfmReader::NotifyHandler(const DfmValue& value)
{
    const FormClass::NotifyBinder* b = class_.FindNotify(value.AsIdent());
    if (!b)
        Fail(value.line, class_.ClassName() + " has no handler " + value.text);
    return (*b)(root_);
}

TCloseEvent DfmReader::CloseHandler(const DfmValue& value)
{
    const FormClass::CloseBinder* b = class_.FindClose(value.AsIdent());
    if (!b)
        Fail(value.line, class_.ClassName() + " has no close handler " + value.text);
    return (*b)(root_);
}

void DfmReader::Reference(const DfmValue& value, std::function<void(TComponent*)> fix)
{
    // The result is dropped: the call makes a bad value fail now, while ReadObject can still add
    // the property's name to the error.
    value.AsIdent();
    fixups_.emplace_back(value, std::move(fix));
}

}  // namespace vcl
