// The stop hook of the password-based key derivations (PBKDF1, PBKDF2, the
// PKCS#12 derivation): their loops ask the hook installed on the calling
// thread, every kCheckEvery iterations, whether to give up, so that a
// cancelled task or an abort answered in a progress event ends a
// derivation of millions of iterations at once instead of at its end.
#pragma once

class KdfStop {
public:
    // Iterations between two questions: a few hundred microseconds of work.
    static constexpr unsigned kCheckEvery = 1024;

    virtual ~KdfStop() {}
    virtual bool stopRequested() = 0;

    // True when the hook installed on this thread asks to stop; false
    // without one.
    static bool requested();
};

// Installs a hook on the calling thread for the length of a scope (the one
// before is restored at its end).
class KdfStopScope {
public:
    explicit KdfStopScope(KdfStop* stop);
    ~KdfStopScope();
    KdfStopScope(const KdfStopScope&) = delete;
    KdfStopScope& operator=(const KdfStopScope&) = delete;

private:
    KdfStop* m_previous;
};
