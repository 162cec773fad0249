// Built into the test programs of a ThreadSanitizer build only (DC_TSAN).
//
// ThreadSanitizer sees the ordering of what is compiled with it. Qt's libraries are not: when
// QtCore hands a queued call or a queued signal to another thread, it orders the two sides with
// its own futex-based mutex and atomics, which TSan cannot see. Without help, everything the
// sending thread wrote before the hand-over (a session built on the window's thread, a request's
// captures, a result) would look unordered with what the receiving thread reads in the call, and
// every cross-thread call of ours would be reported as a race.
//
// So the two doors our code uses to cross threads tell TSan what Qt guarantees: everything the
// sender did before QMetaObject::invokeMethod or before emitting a signal happens before the call
// it queues runs, and the caller of a blocking queued call sees everything the call did. The
// wrappers define the Qt functions in the test program itself, which takes precedence over
// QtCore's definitions for our own code's calls; they mark the hand-over and call QtCore's.
// They add no ordering Qt does not give, so a race between two threads that Qt does not order
// is still reported.

#include <dlfcn.h>
#include <sanitizer/tsan_interface.h>
#include <QObject>
#include <QThread>

namespace {

// QtCore's own definition of a function the test program overrides.
template <class F>
F QtCoreFunction(const char* symbol) {
    void* f = dlvsym(RTLD_NEXT, symbol, "Qt_6");
    if (f == nullptr) {
        f = dlsym(RTLD_NEXT, symbol);
    }
    if (f == nullptr) {
        qFatal("tsan_qt_handoff: %s not found in QtCore", symbol);
    }
    return reinterpret_cast<F>(f);
}

// A slot object that acquires the hand-over `key` (itself when null) before the wrapped call
// runs, and releases `back` after it (the caller of a blocking queued call acquires it once the
// call has returned).
class Handoff : public QtPrivate::QSlotObjectBase {
  public:
    Handoff(QtPrivate::QSlotObjectBase* inner, const void* key, const void* back)
        : QSlotObjectBase(&Impl), inner_(inner), key_(key != nullptr ? key : this), back_(back) {}

  private:
    static void Impl(int which, QSlotObjectBase* self, QObject* receiver, void** args, bool* ret) {
        auto* h = static_cast<Handoff*>(self);
        switch (which) {
            case Destroy:
                // Whichever thread drops the last reference, the calls have ended before.
                __tsan_acquire(self);
                h->inner_->destroyIfLastRef();
                delete h;
                break;
            case Call:
                // The wrapper itself was released when it was made: its fields can be read after this.
                __tsan_acquire(self);
                __tsan_acquire(const_cast<void*>(h->key_));
                h->inner_->call(receiver, args);
                if (h->back_ != nullptr) {
                    __tsan_release(const_cast<void*>(h->back_));
                }
                __tsan_release(self);
                break;
            case Compare:
                *ret = h->inner_->compare(args);
                break;
            default:
                break;
        }
    }

    QtPrivate::QSlotObjectBase* inner_;
    const void* key_;
    const void* back_;
};

}  // namespace

bool QMetaObject::invokeMethodImpl(QObject* object, QtPrivate::QSlotObjectBase* slot, Qt::ConnectionType type,
                                   void* ret) {
    using Real = bool (*)(QObject*, QtPrivate::QSlotObjectBase*, Qt::ConnectionType, void*);
    static const Real real = QtCoreFunction<Real>(
        "_ZN11QMetaObject16invokeMethodImplEP7QObjectPN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPv");
    char back = 0;  // lives until the blocking call has returned
    // The hand-over's key is the wrapper itself: it lives until the call has run.
    auto* handoff = new Handoff(slot, nullptr, type == Qt::BlockingQueuedConnection ? &back : nullptr);
    __tsan_release(handoff);
    const bool ok = real(object, handoff, type, ret);
    __tsan_acquire(&back);
    return ok;
}

QMetaObject::Connection QObject::connectImpl(const QObject* sender, void** signal, const QObject* receiver,
                                             void** slotPtr, QtPrivate::QSlotObjectBase* slot,
                                             Qt::ConnectionType type, const int* types,
                                             const QMetaObject* senderMetaObject) {
    using Real = QMetaObject::Connection (*)(const QObject*, void**, const QObject*, void**,
                                             QtPrivate::QSlotObjectBase*, Qt::ConnectionType, const int*,
                                             const QMetaObject*);
    static const Real real = QtCoreFunction<Real>(
        "_ZN7QObject11connectImplEPKS_PPvS1_S3_"
        "PN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPKiPK11QMetaObject");
    // Emitting releases on the sender (below); the connected call acquires it.
    auto* handoff = slot == nullptr ? nullptr : new Handoff(slot, sender, nullptr);
    __tsan_release(handoff);
    return real(sender, signal, receiver, slotPtr, handoff, type, types, senderMetaObject);
}

void QMetaObject::activate(QObject* sender, const QMetaObject* m, int localSignalIndex, void** argv) {
    using Real = void (*)(QObject*, const QMetaObject*, int, void**);
    static const Real real = QtCoreFunction<Real>("_ZN11QMetaObject8activateEP7QObjectPKS_iPPv");
    __tsan_release(sender);
    real(sender, m, localSignalIndex, argv);
}

// Ending a thread's event loop: what the caller did before happens before the thread finishes,
// so before everything connected to its finished signal (which acquires on the thread: above).
void QThread::quit() {
    using Real = void (*)(QThread*);
    static const Real real = QtCoreFunction<Real>("_ZN7QThread4quitEv");
    __tsan_release(this);
    real(this);
}
