// The component model: objects, components owned by name, events, exceptions.
#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vcl {

using AnsiString = std::string;

class TObject {
public:
    virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject* Sender)>;

class Exception : public std::runtime_error {
public:
    explicit Exception(const AnsiString& Msg) : std::runtime_error(Msg) {}
    AnsiString Message() const { return what(); }
};

class EInvalidOperation : public Exception {
public:
    using Exception::Exception;
};

// A form definition that cannot be read: names the file, the line and the fault.
class EReadError : public Exception {
public:
    using Exception::Exception;
};

class DfmValue;
class DfmReader;

// A component is owned by its owner, which destroys it, and known by name.
class TComponent : public TObject {
public:
    explicit TComponent(TComponent* AOwner);
    ~TComponent() override;
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    const AnsiString& Name() const { return name_; }
    void SetName(const AnsiString& Value) { name_ = Value; }
    TComponent* Owner() const { return owner_; }

    int ComponentCount() const { return int(components_.size()); }
    TComponent* Components(int Index) const { return components_.at(std::size_t(Index)).get(); }
    TComponent* FindComponent(std::string_view AName) const;

    // The class name a form definition uses for this component.
    virtual const char* ClassName() const = 0;

protected:
    friend class DfmReader;
    // Takes one `Property = value` line of a form definition; false when the
    // class has no such property.
    virtual bool ReadProperty(std::string_view Property, const DfmValue& Value, DfmReader& Reader);

private:
    AnsiString name_;
    TComponent* owner_;
    std::vector<std::unique_ptr<TComponent>> components_;
};

// Calls an event handler from the one place where events reach handlers: what
// the handler throws goes to the application's exception display, and the
// program carries on.
void CallHandler(const std::function<void()>& invoke);

// Where CallHandler sends what a handler throws; the application object
// installs its exception display here.
extern void (*HandlerExceptionDisplay)(const Exception& E);

inline void CallNotify(const TNotifyEvent& Event, TObject* Sender)
{
    if (Event)
        CallHandler([&] { Event(Sender); });
}

}  // namespace vcl
