// Small COM helpers of the stand-in runtime: reference counting, interface lookup, event
// handler lists, and texts handed out with the COM allocator.
#pragma once

#include <windows.h>
#include <objbase.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "references.hpp"
#include "win32/webview2_abi.hpp"

namespace standin {

// Asks an object of the stand-in for itself: lets the stand-in recognise its own objects
// (a response the client hands back) without trusting a cast. Not part of the runtime's ABI.
inline constexpr IID IID_StandinSelf = {0x5d1a0c3e, 0x7b42, 0x4f0e, {0x9c, 0x61, 0x2a, 0x0b, 0x53, 0x8e, 0x11, 0x7d}};

// A reference-counted implementation of interface `I` (and of the interfaces it derives from,
// listed by their ids in `ids`).
template <typename I>
class Com : public I {
 public:
  virtual ~Com() = default;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (riid == IID_StandinSelf) {
      *out = this;
      this->AddRef();
      return S_OK;
    }
    if (riid == IID_IUnknown || answers(riid)) {
      *out = static_cast<I*>(this);
      this->AddRef();
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override {
    ++tally_.add_refs;
    return static_cast<ULONG>(++tally_.refs);
  }
  ULONG STDMETHODCALLTYPE Release() override {
    ++tally_.releases;
    const long left = --tally_.refs;
    if (left == 0) {
      tally_freed(&tally_);
      delete this;
    }
    return static_cast<ULONG>(left);
  }
  // The object's count of references (references.hpp).
  Tally& standin_tally() { return tally_; }

 protected:
  // The interface ids this object answers besides IUnknown.
  virtual bool answers(REFIID riid) const = 0;

 private:
  Tally tally_;  // starts with the one reference of the object's maker
};

// Objects of the stand-in's own classes, which count the references the stand-in holds.
template <typename T>
concept Tallied = requires(T* object) { object->standin_tally(); };

// An owning pointer to a COM interface.
template <typename T>
class Ref {
 public:
  Ref() = default;
  Ref(T* p, bool add_ref) : p_(p) {
    if (p_ && add_ref) p_->AddRef();
    own(+1);
  }
  Ref(const Ref& other) : Ref(other.p_, true) {}
  Ref(Ref&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  Ref& operator=(Ref other) {
    std::swap(p_, other.p_);
    return *this;
  }
  ~Ref() {
    own(-1);
    if (p_) p_->Release();
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // Hands a new reference to an out parameter.
  T* share() const {
    if (p_) p_->AddRef();
    return p_;
  }

 private:
  // The references a Ref holds are the stand-in's own, not the client's.
  void own(long change) {
    static_assert(sizeof(T) > 0, "a Ref's class must be complete where its references are counted");
    if constexpr (Tallied<T>) {
      if (p_) p_->standin_tally().own += change;
    }
  }

  T* p_ = nullptr;
};

// A new object with its one initial reference, counted by its class's name.
template <typename T, typename... Args>
Ref<T> make(Args&&... args) {
  static const std::string type = class_name(typeid(T).name());
  T* made = new T(std::forward<Args>(args)...);
  made->standin_tally().type = type.c_str();
  tally_made(&made->standin_tally());
  return Ref<T>(made, false);
}

// A text handed to the client, which frees it with CoTaskMemFree.
LPWSTR co_text(const std::wstring& text);

std::int64_t next_token();

// The client's handlers of one event.
template <typename Handler>
class Handlers {
 public:
  HRESULT add(Handler* handler, wv2::EventRegistrationToken* token) {
    if (!handler || !token) return E_POINTER;
    token->value = next_token();
    list_.emplace_back(token->value, Ref<Handler>(handler, true));
    return S_OK;
  }
  HRESULT remove(wv2::EventRegistrationToken token) {
    std::erase_if(list_, [&](const auto& entry) { return entry.first == token.value; });
    return S_OK;
  }
  // Invokes every handler registered now, in the order they were added; a handler may add
  // or remove handlers meanwhile.
  template <typename Sender, typename Args>
  void raise(Sender* sender, Args* args) const {
    const auto snapshot = list_;
    for (const auto& entry : snapshot) entry.second->Invoke(sender, args);
  }
  bool empty() const { return list_.empty(); }
  std::size_t size() const { return list_.size(); }

 private:
  std::vector<std::pair<std::int64_t, Ref<Handler>>> list_;
};

}  // namespace standin
