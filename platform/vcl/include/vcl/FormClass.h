// What a form class publishes to its definition: its component fields and its
// event handlers, by name, so that the form-definition reader can fill the
// fields and bind the handlers a definition names.
#pragma once

#include "vcl/Classes.h"

#include <functional>
#include <map>
#include <string>

namespace vcl {

// Only declared here: the casts in the templates below compile where a form class registers its
// members, and that class must be complete there.
class TForm;

// The handler gets this by reference, so what it assigns is what the caller sees afterwards.
enum TCloseAction { caNone, caHide };
using TCloseEvent = std::function<void(TObject* Sender, TCloseAction& Action)>;

class FormClass {
public:
    using FieldSetter = std::function<bool(TForm&, TComponent*)>;
    using NotifyBinder = std::function<TNotifyEvent(TForm&)>;
    using CloseBinder = std::function<TCloseEvent(TForm&)>;

    FormClass(std::string className, std::string definition)
        : className_(std::move(className)), definition_(std::move(definition)) {}

    template <class Form, class Component>
    FormClass& Field(const std::string& name, Component* Form::*member)
    {
        // Registering a name again replaces its earlier setter.
        fields_[name] = [member](TForm& f, TComponent* c) {
            // The cast gives null for a null component as well as for one of another class; either
            // way the setter returns false and leaves the field as it was.
            auto* typed = dynamic_cast<Component*>(c);
            if (!typed)
                return false;
            static_cast<Form&>(f).*member = typed;
            return true;
        };
        return *this;
    }

    template <class Form>
    FormClass& Handler(const std::string& name, void (Form::*method)(TObject*))
    {
        notify_[name] = [method](TForm& f) {
            // Unchecked, unlike the component's cast: the form passed in must really be a Form, or
            // the call is undefined.
            Form* form = &static_cast<Form&>(f);
            // The event holds a bare pointer to the form, so it must not be called once the form
            // is destroyed.
            return TNotifyEvent([form, method](TObject* sender) { (form->*method)(sender); });
        };
        return *this;
    }

    // The method's signature picks this overload; close handlers have their own map, so a name
    // here never replaces a notify handler's.
    template <class Form>
    FormClass& Handler(const std::string& name, void (Form::*method)(TObject*, TCloseAction&))
    {
        close_[name] = [method](TForm& f) {
            Form* form = &static_cast<Form&>(f);
            return TCloseEvent([form, method](TObject* sender, TCloseAction& a) { (form->*method)(sender, a); });
        };
        return *this;
    }

    const std::string& ClassName() const { return className_; }
    // The resource (type RCDATA) holding the definition.
    const std::string& Definition() const { return definition_; }
    const FieldSetter* FindField(const std::string& name) const;
    const NotifyBinder* FindNotify(const std::string& name) const;
    const CloseBinder* FindClose(const std::string& name) const;

private:
    std::string className_;
    std::string definition_;
    std::map<std::string, FieldSetter> fields_;
    std::map<std::string, NotifyBinder> notify_;
    std::map<std::string, CloseBinder> close_;
};

}  // namespace vcl
