// The sole owner of an object whose type the owner's header need not know:
// the deleter is taken where the object is made (make_owned), where the type
// is complete, so a struct can hold an Owned<T> of a type it only declares
// and still be destroyed anywhere. Run holds the area table of areas/ so.
#pragma once

#include <memory>
#include <utility>

namespace tagmind {

template <typename T>
struct OwnedDeleter {
  void (*destroy)(T*) = nullptr;
  void operator()(T* object) const { destroy(object); }
};

template <typename T>
using Owned = std::unique_ptr<T, OwnedDeleter<T>>;

// A new T made from args; to be called where T is complete.
template <typename T, typename... Args>
Owned<T> make_owned(Args&&... args) {
  return Owned<T>(new T(std::forward<Args>(args)...), OwnedDeleter<T>{[](T* object) { delete object; }});
}

}  // namespace tagmind
