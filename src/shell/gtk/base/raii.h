/*
 * Owning wrappers that release GLib, GObject, GIO and POSIX resources when they go out of scope.
 * The plain deleters plug into std::unique_ptr. The hand-written handles are move-only: a move
 * hands the value over and leaves the source empty (-1 for a descriptor, 0 for an id), so only one
 * owner ever releases it. The D-Bus registration and the signal connection also hold a reference
 * to the object their id belongs to, so the release call can still reach that object when the
 * handle goes.
 */
#pragma once

// Owning handles for the C libraries the backend talks to.

#include <gio/gio.h>
#include <glib-object.h>
#include <glib.h>
#include <unistd.h>

#include <memory>
#include <utility>

namespace shell::gtk {

struct GObjectUnref {
  void operator()(gpointer p) const {
    if (p) g_object_unref(p);
  }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// Takes a new reference to an object someone else owns.
template <class T>
GObjectPtr<T> ref_object(T* object) {
  // A null object gives an empty pointer and takes no reference.
  return GObjectPtr<T>(object ? static_cast<T*>(g_object_ref(object)) : nullptr);
}

struct GFreeDeleter {
  void operator()(gpointer p) const { g_free(p); }
};
using GCharPtr = std::unique_ptr<gchar, GFreeDeleter>;

struct GErrorDeleter {
  void operator()(GError* e) const {
    if (e) g_error_free(e);
  }
};
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;

struct GVariantUnref {
  void operator()(GVariant* v) const {
    if (v) g_variant_unref(v);
  }
};
using GVariantPtr = std::unique_ptr<GVariant, GVariantUnref>;

struct GBytesUnref {
  void operator()(GBytes* b) const {
    if (b) g_bytes_unref(b);
  }
};
using GBytesPtr = std::unique_ptr<GBytes, GBytesUnref>;

// The source is destroyed first so its callback cannot run again, and only then is this owner's
// reference dropped.
struct GSourceDestroy {
  void operator()(GSource* s) const {
    if (s) {
      g_source_destroy(s);
      g_source_unref(s);
    }
  }
};
using GSourcePtr = std::unique_ptr<GSource, GSourceDestroy>;

class UniqueFd {
 public:
  UniqueFd() = default;
  // Adopts the descriptor as given, so the -1 from a failed open() yields an empty handle that
  // tests false.
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    // The descriptor held now is closed before the other's is adopted, and the source is left at
    // -1 so its destructor closes nothing.
    if (this != &other) reset(std::exchange(other.fd_, -1));
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  // Zero is a valid descriptor, so only negative values count as empty.
  explicit operator bool() const { return fd_ >= 0; }
  // Hands the descriptor out without closing it; from then on the caller must close it.
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

// Owns one of the numeric handles GLib hands out and takes back by id alone
// (bus name ownership, bus name watches).
template <void (*Release)(guint)>
class GIdHandle {
 public:
  // The function Release is called once on a nonzero id, either from reset() or from the
  // destructor; 0 means no handle.
  GIdHandle() = default;
  explicit GIdHandle(guint id) : id_(id) {}
  GIdHandle(GIdHandle&& other) noexcept : id_(std::exchange(other.id_, 0)) {}
  GIdHandle& operator=(GIdHandle&& other) noexcept {
    if (this != &other) reset(std::exchange(other.id_, 0));
    return *this;
  }
  GIdHandle(const GIdHandle&) = delete;
  GIdHandle& operator=(const GIdHandle&) = delete;
  ~GIdHandle() { reset(); }

  guint get() const { return id_; }
  explicit operator bool() const { return id_ != 0; }
  void reset(guint id = 0) {
    if (id_ != 0) Release(id_);
    id_ = id;
  }

 private:
  guint id_ = 0;
};
using BusNameOwnerId = GIdHandle<g_bus_unown_name>;
using BusNameWatchId = GIdHandle<g_bus_unwatch_name>;

// An object exported on a D-Bus connection; unexported when this goes.
class DBusObjectRegistration {
 public:
  DBusObjectRegistration() = default;
  // The extra reference keeps the connection alive until the object is unregistered, whatever
  // other owners do with theirs.
  DBusObjectRegistration(GDBusConnection* connection, guint id) : connection_(ref_object(connection)), id_(id) {}
  DBusObjectRegistration(DBusObjectRegistration&& other) noexcept
      : connection_(std::move(other.connection_)), id_(std::exchange(other.id_, 0)) {}
  DBusObjectRegistration& operator=(DBusObjectRegistration&& other) noexcept {
    // The object registered now is unregistered before the other's connection and id are taken
    // over.
    if (this != &other) {
      reset();
      connection_ = std::move(other.connection_);
      id_ = std::exchange(other.id_, 0);
    }
    return *this;
  }
  DBusObjectRegistration(const DBusObjectRegistration&) = delete;
  DBusObjectRegistration& operator=(const DBusObjectRegistration&) = delete;
  ~DBusObjectRegistration() { reset(); }

  explicit operator bool() const { return id_ != 0; }
  void reset() {
    // Unregistering comes before the connection reference is dropped, because the call needs the
    // connection.
    if (id_ != 0) g_dbus_connection_unregister_object(connection_.get(), id_);
    id_ = 0;
    connection_.reset();
  }

 private:
  GObjectPtr<GDBusConnection> connection_;
  guint id_ = 0;
};

// A signal handler that is disconnected when this goes; keeps the instance alive until then.
class SignalConnection {
 public:
  SignalConnection() = default;
  // The instance is cast with G_OBJECT and referenced, so disconnecting in reset() never reaches a
  // freed object.
  SignalConnection(gpointer instance, gulong id) : instance_(ref_object(G_OBJECT(instance))), id_(id) {}
  SignalConnection(SignalConnection&& other) noexcept
      : instance_(std::move(other.instance_)), id_(std::exchange(other.id_, 0)) {}
  SignalConnection& operator=(SignalConnection&& other) noexcept {
    if (this != &other) {
      reset();
      instance_ = std::move(other.instance_);
      id_ = std::exchange(other.id_, 0);
    }
    return *this;
  }
  SignalConnection(const SignalConnection&) = delete;
  SignalConnection& operator=(const SignalConnection&) = delete;
  ~SignalConnection() { reset(); }

  void reset() {
    // Disconnecting comes before the reference is released, because the handler is found through
    // the instance.
    if (id_ != 0) g_signal_handler_disconnect(instance_.get(), id_);
    id_ = 0;
    instance_.reset();
  }

 private:
  GObjectPtr<GObject> instance_;
  gulong id_ = 0;
};

}  // namespace shell::gtk
