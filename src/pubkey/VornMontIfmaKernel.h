// The IFMA rows' products, carry pass and table read over a lane policy O
// (VornMontIfmaOps.h). Included by VornMont.cpp once per policy, each time
// inside its own namespace and with VN_IFMA_FN set to the functions'
// attribute: the target of the instructions for the hardware, nothing for
// the model (which must not be compiled for AVX-512). No include guard for
// that reason; u64, u128, kMask52, VN_UNROLL and VornMont come from the
// includer.

// Lanes of up to 64 bits into limbs below 2^52. One pass moves each
// lane's bits above 52 up one lane, which leaves lanes below 2^52 + 2^12;
// then lanes at or above 2^52 generate a carry of 1, lanes of exactly
// 2^52 - 1 pass one on, and the lanes that receive one (the rare carry
// that runs on through lanes of all ones included) are found at once by
// adding the two bit masks, ((g << 1) + p) ^ p, as a carry-lookahead
// adder does. The masks hold a bit per lane, 8 V bits: one word up to
// V = 8, two (an unsigned __int128) above, where the addition is add and
// adc and the shifts are by constants, so that it takes the same
// instructions for any value too. No branch on the values.
template <class O, size_t V>
VN_IFMA_FN VN_LANE_INLINE void ifmaNormalize(typename O::Vec* z)
{
    typedef typename O::Vec Vec;
    typedef typename std::conditional<(8 * V > 64), u128, u64>::type Bits;
    static_assert(8 * V <= 128, "one bit per lane in Bits");
    const Vec mask = O::set1(kMask52);
    const Vec zero = O::zero();
    Vec c[V];
    VN_UNROLL
    for (size_t v = 0; v < V; ++v) {
        c[v] = O::template srli<52>(z[v]);
        z[v] = O::andv(z[v], mask);
    }
    VN_UNROLL
    for (size_t v = 0; v < V; ++v)
        z[v] = O::add(z[v], O::template alignr<7>(c[v], v ? c[v - 1] : zero));
    Bits g = 0, pr = 0;
    VN_UNROLL
    for (size_t v = 0; v < V; ++v) {
        g |= (Bits)O::cmpgt(z[v], mask) << (8 * v);
        pr |= (Bits)O::cmpeq(z[v], mask) << (8 * v);
    }
    const Bits in = ((g << 1) + pr) ^ pr;
    const Vec one = O::set1(1);
    VN_UNROLL
    for (size_t v = 0; v < V; ++v)
        z[v] = O::andv(O::maskAdd(z[v], (typename O::Mask)(in >> (8 * v)), z[v], one), mask);
}

template <class O, size_t V>
VN_IFMA_FN void ifmaCarryPassAt(u64* lanes)
{
    typename O::Vec z[V];
    for (size_t v = 0; v < V; ++v)
        z[v] = O::load(lanes + 8 * v);
    ifmaNormalize<O, V>(z);
    for (size_t v = 0; v < V; ++v)
        O::store(lanes + 8 * v, z[v]);
}

// r = a b / R' mod p (a value below 2p in normalized limbs) for K
// independent sets at once. Limb by limb: add a b_i and q p with q making
// lane 0's low 52 bits zero, move every lane down one limb, then add the
// high halves, which belong one limb up. The products of a go to one
// accumulator and those of p to another: a b_i does not wait for q, so it
// runs ahead, and each chain of dependent vpmadd52 is half as long. Lane 0
// is the a accumulator's lane 0 plus a scalar s that carries the p side's
// lane 0 and every carry: the next s is formed from q with one scalar
// product (p_0 q) and lane 1 of the p accumulator, so the serial step from
// one q to the next never waits for a shift; the vectors' own lane 0 is
// dropped by the shift. Straight-line for any value. A lane sums at most
// 2 L halves below 2^52 per accumulator (below 2^60 up to L = 80), so the
// 64-bit lanes hold them with no carry pass before the end. Where the
// 4 K V vectors of the accumulators, a and p pass the 32 registers (K = 2
// at V = 4, and V = 8 and 10) the compiler keeps some in memory.
// r may be a or b; the limbs above L are zero in and out.
template <class O, size_t L, size_t K>
VN_IFMA_FN void ifmaMul(u64* const* r, const u64* const* a, const u64* const* b, const u64* const* p, const u64* k0)
{
    typedef typename O::Vec Vec;
    constexpr size_t V = (L + 7) / 8;
    Vec A[K][V], P[K][V], T[K][V], U[K][V];
    u64 s[K], p0[K], p1[K];
    const Vec zero = O::zero();
    VN_UNROLL
    for (size_t k = 0; k < K; ++k) {
        VN_UNROLL
        for (size_t v = 0; v < V; ++v) {
            A[k][v] = O::load(a[k] + 8 * v);
            P[k][v] = O::load(p[k] + 8 * v);
            T[k][v] = zero;
            U[k][v] = zero;
        }
        s[k] = 0;
        p0[k] = p[k][0];
        p1[k] = p[k][1];
    }
    for (size_t i = 0; i < L; ++i) {
        Vec bi[K], qi[K];
        // a b_i first: it does not wait for q, so it runs ahead.
        VN_UNROLL
        for (size_t k = 0; k < K; ++k) {
            bi[k] = O::set1(b[k][i]);
            VN_UNROLL
            for (size_t v = 0; v < V; ++v)
                T[k][v] = O::madd52lo(T[k][v], A[k][v], bi[k]);
        }
        VN_UNROLL
        for (size_t k = 0; k < K; ++k) {
            // Lane 0 is T's (with a_0 b_i in) plus s; lane 1 of U as the
            // last step left it.
            const u64 t = s[k] + O::lane0(T[k][0]);
            const u64 up = O::lane1(U[k][0]);
            const u64 q = (t * k0[k]) & kMask52;
            const u128 pq = (u128)p0[k] * q;
            s[k] = up + ((p1[k] * q) & kMask52) + (u64)(pq >> 52) + ((t + ((u64)pq & kMask52)) >> 52);
            qi[k] = O::set1(q);
            VN_UNROLL
            for (size_t v = 0; v < V; ++v)
                U[k][v] = O::madd52lo(U[k][v], P[k][v], qi[k]);
        }
        VN_UNROLL
        for (size_t k = 0; k < K; ++k) {
            VN_UNROLL
            for (size_t v = 0; v + 1 < V; ++v) {
                T[k][v] = O::template alignr<1>(T[k][v + 1], T[k][v]);
                U[k][v] = O::template alignr<1>(U[k][v + 1], U[k][v]);
            }
            T[k][V - 1] = O::template alignr<1>(zero, T[k][V - 1]);
            U[k][V - 1] = O::template alignr<1>(zero, U[k][V - 1]);
            VN_UNROLL
            for (size_t v = 0; v < V; ++v) {
                T[k][v] = O::madd52hi(T[k][v], A[k][v], bi[k]);
                U[k][v] = O::madd52hi(U[k][v], P[k][v], qi[k]);
            }
        }
    }
    VN_UNROLL
    for (size_t k = 0; k < K; ++k) {
        Vec z[V];
        VN_UNROLL
        for (size_t v = 0; v < V; ++v)
            z[v] = O::add(T[k][v], U[k][v]);
        z[0] = O::maskSet1(z[0], 1, s[k] + O::lane0(T[k][0]));
        ifmaNormalize<O, V>(z);
        VN_UNROLL
        for (size_t v = 0; v < V; ++v)
            O::store(r[k] + 8 * v, z[v]);
    }
}

// readTable on V vectors of limbs: every entry is loaded whole and
// blended in under a lane mask from a vector compare of the entry's number
// with idx, so the loads and the instructions are the same for any idx.
template <class O, size_t V>
VN_IFMA_FN void readTableIfma(u64* out, const u64* table, size_t entries, unsigned idx, VornMont::TraceHook hook,
                              void* ctx)
{
    typedef typename O::Vec Vec;
    Vec acc[V];
    VN_UNROLL
    for (size_t v = 0; v < V; ++v)
        acc[v] = O::zero();
    const Vec want = O::set1(idx), one = O::set1(1);
    Vec at = O::zero();
    for (size_t k = 0; k < entries; ++k) {
        const typename O::Mask hit = O::cmpeq(at, want);
        const u64* e = table + k * 8 * V;
        VN_UNROLL
        for (size_t v = 0; v < V; ++v)
            acc[v] = O::maskBlend(hit, acc[v], O::load(e + 8 * v));
        at = O::add(at, one);
        if (hook)
            hook(ctx, VornMont::kTraceRead, k * 8 * V);
    }
    VN_UNROLL
    for (size_t v = 0; v < V; ++v)
        O::store(out + 8 * v, acc[v]);
}

// The rows as one type for the exponentiation that runs them; the thread
// cache keeps their constants under kind(L).
template <class O, size_t Kind>
struct Rows {
    static size_t kind(size_t L) { return Kind + L; }
    template <size_t L, size_t K>
    static void mul(u64* const* r, const u64* const* a, const u64* const* b, const u64* const* p, const u64* k0)
    {
        ifmaMul<O, L, K>(r, a, b, p, k0);
    }
    template <size_t V>
    static void read(u64* out, const u64* table, size_t entries, unsigned idx, VornMont::TraceHook hook, void* ctx)
    {
        readTableIfma<O, V>(out, table, entries, idx, hook, ctx);
    }
    template <size_t V>
    static void carry(u64* lanes)
    {
        ifmaCarryPassAt<O, V>(lanes);
    }
};
