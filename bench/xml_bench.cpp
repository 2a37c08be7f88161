// Parse and serialize of a generated 20 MB XML document, the library's tree
// beside libxml2's DOM (xmlReadMemory / xmlDocDumpMemory) on the same text
// in the same run. Each libxml2 case runs just before its library twin,
// which reports "vs_libxml2" = library rate / libxml2 rate (above 1: faster)
// and each side's best, median and worst run with the library's median and
// worst against libxml2's median (RunStats.h, against the NOBLANKS run);
// VORN_BENCH_RUNS sets the runs of the parse and serialize rows.
//
// Memory: every malloc, calloc, realloc and free of the process (the
// library's operator new and libxml2's allocator both end there) is counted
// by the wrappers below, so both trees are measured the same way:
// "tree_MB" is what the loaded tree holds once parsing returns, "peak_MB"
// the most held at any moment while parsing; "mem_vs_libxml2" = library
// tree bytes / libxml2 tree bytes (below 1: smaller).
//
// libxml2 keeps whitespace-only text between elements as nodes unless
// XML_PARSE_NOBLANKS is given; the library's tree has no such nodes, so
// libxml2 runs both ways and the ratios are against the leaner NOBLANKS run.
//
// BM_XmlCall_* time one public call of VnXml on a tiny document: the fixed
// cost of a method that does little (object lock, log context,
// LastMethodSuccess and the string conversions of the face). Time is ns per
// call; vs_goal is 100 ns / that time (at least 1: within the goal of 100 ns
// a call). BM_XmlCall_Libxml2ChildContent is the same lookup in libxml2 (the
// first child of that name, its content copied out and freed) beside
// BM_XmlCall_GetChildContent. The allocation wrappers below count every
// malloc of these rows too.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "CallCost.h"
#include "RunStats.h"
#include "VnString.h"
#include "VnXml.h"
#include "core/StringBuffer.h"
#include "xml/TreeInfo.h"
#include "xml/TreeNode.h"

// ---------------------------------------------------------------------------
// Allocation accounting: the process's allocator entry points forward to
// glibc's own and count usable bytes held.

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
}

namespace {

std::atomic<long long> g_held{0};
std::atomic<long long> g_peak{0};

inline void held(long long delta)
{
    long long now = g_held.fetch_add(delta, std::memory_order_relaxed) + delta;
    long long peak = g_peak.load(std::memory_order_relaxed);
    while (now > peak && !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}

inline long long usable(void* p)
{
    return p ? (long long)malloc_usable_size(p) : 0;
}

}  // namespace

extern "C" {
void* malloc(size_t n)
{
    void* p = __libc_malloc(n);
    held(usable(p));
    return p;
}
void* calloc(size_t a, size_t b)
{
    void* p = __libc_calloc(a, b);
    held(usable(p));
    return p;
}
void* realloc(void* p, size_t n)
{
    long long before = usable(p);
    void* q = __libc_realloc(p, n);
    if (q)
        held(usable(q) - before);
    else if (n == 0)
        held(-before);
    return q;
}
void free(void* p)
{
    held(-usable(p));
    __libc_free(p);
}
void* memalign(size_t align, size_t n)
{
    void* p = __libc_memalign(align, n);
    held(usable(p));
    return p;
}
void* aligned_alloc(size_t align, size_t n)
{
    return memalign(align, n);
}
int posix_memalign(void** out, size_t align, size_t n)
{
    void* p = memalign(align, n);
    if (!p)
        return 12;  // ENOMEM
    *out = p;
    return 0;
}
}

namespace {

// ---------------------------------------------------------------------------
// The document: an indented catalogue of records with attributes, escaped
// text, a nested list and mixed content, about 20 MB.

const size_t kDocSize = 20u << 20;

const std::string& document()
{
    static std::string doc = [] {
        std::string s;
        s.reserve(kDocSize + 4096);
        s += "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<catalog generator=\"bench\">\n";
        char buf[1024];
        for (unsigned i = 0; s.size() < kDocSize; ++i) {
            std::snprintf(buf, sizeof(buf),
                          "  <book id=\"bk%07u\" lang=\"%s\" available=\"%s\">\n"
                          "    <title>Volume %u of the collected works &amp; letters</title>\n"
                          "    <author>Author %u</author>\n"
                          "    <price currency=\"EUR\">%u.%02u</price>\n"
                          "    <description>A <b>mixed</b> description of item %u, with some "
                          "ordinary running text to give the record a body.</description>\n"
                          "    <tags>\n      <tag>t%u</tag>\n      <tag>t%u</tag>\n"
                          "      <tag>caf\xC3\xA9</tag>\n    </tags>\n"
                          "  </book>\n",
                          i, (i % 3) ? "en" : "fr", (i % 2) ? "true" : "false", i, i % 997,
                          10 + i % 90, i % 100, i, i % 50, i % 70);
            s += buf;
        }
        s += "</catalog>\n";
        return s;
    }();
    return doc;
}

double& peerRate(int which)
{
    static double rates[2] = {0, 0};
    return rates[which];
}

struct MemResult {
    long long tree = 0;
    long long peak = 0;
};
MemResult& peerMem()
{
    static MemResult m;
    return m;
}

using benchcall::callRow;
using Clock = std::chrono::steady_clock;

// Times body() alone per iteration, each run into runs; cleanup() (freeing
// what body made) runs outside the clock and is reported on its own as
// "free_ms".
template <class Body, class Cleanup>
double runTimed(benchmark::State& state, benchpeer::RunTimes& runs, Body body, Cleanup cleanup)
{
    double total = 0, freeing = 0;
    runs.clear();
    for (auto _ : state) {
        auto t0 = Clock::now();
        body();
        auto t1 = Clock::now();
        cleanup();
        double secs = std::chrono::duration<double>(t1 - t0).count();
        freeing += std::chrono::duration<double>(Clock::now() - t1).count();
        state.SetIterationTime(secs);
        total += secs;
        runs.add(secs);
    }
    double n = (double)state.iterations();
    state.SetBytesProcessed((int64_t)(n * (double)document().size()));
    if (n > 0)
        state.counters["free_ms"] = freeing * 1000.0 / n;
    return total > 0 ? n * (double)document().size() / total : 0.0;
}

// Bytes held by what parse() builds, once it returns and at its peak.
template <class Parse, class Free>
MemResult measure(Parse parse, Free release)
{
    long long base = g_held.load();
    g_peak.store(base);
    auto doc = parse();
    MemResult m;
    m.tree = g_held.load() - base;
    m.peak = g_peak.load() - base;
    release(doc);
    return m;
}

void report(benchmark::State& state, const MemResult& m)
{
    state.counters["tree_MB"] = (double)m.tree / (1 << 20);
    state.counters["peak_MB"] = (double)m.peak / (1 << 20);
}

xmlDocPtr libxmlParse(int options)
{
    const std::string& d = document();
    return xmlReadMemory(d.data(), (int)d.size(), "bench.xml", nullptr, options);
}

TreeNode* vornParse()
{
    const std::string& d = document();
    return TreeNode::customParseBytes(d.data(), (unsigned)d.size(), false, false, false);
}

void vornFree(TreeNode* root)
{
    if (root && root->m_treeInfo)
        VornObject::deleteObject(root->m_treeInfo);
}

void parseLibxml2(benchmark::State& state, int options, bool isPeer)
{
    xmlDocPtr doc = nullptr;
    benchpeer::RunTimes own;
    double rate = runTimed(
        state, isPeer ? benchpeer::peerRuns("parse") : own, [&] { doc = libxmlParse(options); },
        [&] {
            if (!doc) state.SkipWithError("xmlReadMemory");
            xmlFreeDoc(doc);
            doc = nullptr;
        });
    MemResult m = measure([&] { return libxmlParse(options); }, [](xmlDocPtr p) { xmlFreeDoc(p); });
    report(state, m);
    if (isPeer) {
        peerRate(0) = rate;
        peerMem() = m;
    }
}

void BM_Parse_Libxml2(benchmark::State& state)
{
    parseLibxml2(state, 0, false);
}

void BM_Parse_Libxml2_NoBlanks(benchmark::State& state)
{
    parseLibxml2(state, XML_PARSE_NOBLANKS, true);
}

void BM_Parse_Vorn(benchmark::State& state)
{
    TreeNode* root = nullptr;
    benchpeer::RunTimes runs;
    double rate = runTimed(
        state, runs, [&] { root = vornParse(); },
        [&] {
            if (!root) state.SkipWithError("customParseBytes");
            vornFree(root);
            root = nullptr;
        });
    MemResult m = measure(vornParse, vornFree);
    report(state, m);
    if (peerRate(0) > 0) state.counters["vs_libxml2"] = rate / peerRate(0);
    benchpeer::reportVersus(state, "libxml2", benchpeer::peerRuns("parse"), runs);
    if (peerMem().tree > 0) state.counters["mem_vs_libxml2"] = (double)m.tree / (double)peerMem().tree;
    if (peerMem().peak > 0) state.counters["peak_vs_libxml2"] = (double)m.peak / (double)peerMem().peak;
}

void BM_Serialize_Libxml2(benchmark::State& state)
{
    xmlDocPtr doc = libxmlParse(XML_PARSE_NOBLANKS);
    if (!doc) {
        state.SkipWithError("xmlReadMemory");
        return;
    }
    xmlChar* text = nullptr;
    int len = 0;
    peerRate(1) = runTimed(
        state, benchpeer::peerRuns("serialize"), [&] { xmlDocDumpMemory(doc, &text, &len); },
        [&] {
            if (!text || len <= 0) state.SkipWithError("xmlDocDumpMemory");
            xmlFree(text);
            text = nullptr;
        });
    xmlFreeDoc(doc);
}

void BM_Serialize_Vorn(benchmark::State& state)
{
    TreeNode* root = vornParse();
    if (!root) {
        state.SkipWithError("customParseBytes");
        return;
    }
    // A fresh buffer each time, as xmlDocDumpMemory allocates its own.
    StringBuffer* out = nullptr;
    benchpeer::RunTimes runs;
    double rate = runTimed(
        state, runs,
        [&] {
            out = new StringBuffer();
            root->createXML(true, *out, 0, 0, false);
        },
        [&] {
            // The text written must be the whole document, not a fragment.
            if (out->getSize() < document().size() / 2) state.SkipWithError("createXML");
            delete out;
            out = nullptr;
        });
    vornFree(root);
    if (peerRate(1) > 0) state.counters["vs_libxml2"] = rate / peerRate(1);
    benchpeer::reportVersus(state, "libxml2", benchpeer::peerRuns("serialize"), runs);
}

// ---------------------------------------------------------------------------
// One element of 400,000 attributes: loading it beside copying its
// attributes onto another node (what Xml.Copy does); "vs_load" = copy time /
// load time (near 1 or below: the copy costs no more than the load).

const std::string& wideElement()
{
    static std::string doc = [] {
        std::string s = "<e";
        char buf[64];
        for (unsigned i = 0; i < 400000; ++i) {
            std::snprintf(buf, sizeof(buf), " a%u=\"v%u\"", i, i);
            s += buf;
        }
        s += "/>";
        return s;
    }();
    return doc;
}

double& wideLoadSeconds()
{
    static double secs = 0;
    return secs;
}

void BM_WideElement_Load_Vorn(benchmark::State& state)
{
    const std::string& d = wideElement();
    double total = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        TreeNode* root = TreeNode::customParseBytes(d.data(), (unsigned)d.size(), false, false, false);
        double secs = std::chrono::duration<double>(Clock::now() - t0).count();
        if (!root || root->getNumAttributes() != 400000) state.SkipWithError("customParseBytes");
        vornFree(root);
        state.SetIterationTime(secs);
        total += secs;
    }
    if (state.iterations()) wideLoadSeconds() = total / (double)state.iterations();
}

void BM_WideElement_Copy_Vorn(benchmark::State& state)
{
    const std::string& d = wideElement();
    TreeNode* src = TreeNode::customParseBytes(d.data(), (unsigned)d.size(), false, false, false);
    if (!src) {
        state.SkipWithError("customParseBytes");
        return;
    }
    double total = 0;
    for (auto _ : state) {
        TreeNode* dst = TreeNode::createRoot("d");
        auto t0 = Clock::now();
        bool ok = dst && dst->copyAttributes(src);
        double secs = std::chrono::duration<double>(Clock::now() - t0).count();
        if (!ok || dst->getNumAttributes() != 400000) state.SkipWithError("copyAttributes");
        vornFree(dst);
        state.SetIterationTime(secs);
        total += secs;
    }
    vornFree(src);
    if (state.iterations() && wideLoadSeconds() > 0)
        state.counters["vs_load"] = total / (double)state.iterations() / wideLoadSeconds();
}

// ---- one public call ----

const char kTinyXml[] = "<order id=\"7\"><item>pen</item><qty>3</qty><note>blue ink</note></order>";

void BM_XmlCall_GetChildContent(benchmark::State& state)
{
    VnXml xml;
    xml.LoadXml(kTinyXml);
    VnString out;
    callRow(state, [&] { benchmark::DoNotOptimize(xml.GetChildContent("qty", out)); });
}

// The same call through an ANSI face (Utf8 off): an ASCII tag and result
// need no conversion in a code page that keeps ASCII.
void BM_XmlCall_GetChildContentAnsi(benchmark::State& state)
{
    VnXml xml;
    xml.put_Utf8(false);
    xml.LoadXml(kTinyXml);
    callRow(state, [&] { benchmark::DoNotOptimize(xml.getChildContent("qty")); });
}

void BM_XmlCall_getChildContent(benchmark::State& state)
{
    VnXml xml;
    xml.LoadXml(kTinyXml);
    callRow(state, [&] { benchmark::DoNotOptimize(xml.getChildContent("qty")); });
}

void BM_XmlCall_GetChildContentByIndex(benchmark::State& state)
{
    VnXml xml;
    xml.LoadXml(kTinyXml);
    VnString out;
    callRow(state, [&] { benchmark::DoNotOptimize(xml.GetChildContentByIndex(1, out)); });
}

// A property getter: no method frame, the reference for the rows above.
void BM_XmlCall_get_NumChildren(benchmark::State& state)
{
    VnXml xml;
    xml.LoadXml(kTinyXml);
    callRow(state, [&] { benchmark::DoNotOptimize(xml.get_NumChildren()); });
}

void BM_XmlCall_Libxml2ChildContent(benchmark::State& state)
{
    xmlDocPtr doc = xmlReadMemory(kTinyXml, sizeof(kTinyXml) - 1, "tiny.xml", nullptr, 0);
    xmlNodePtr root = xmlDocGetRootElement(doc);
    callRow(state, [&] {
        for (xmlNodePtr c = root->children; c; c = c->next) {
            if (c->type == XML_ELEMENT_NODE && xmlStrcmp(c->name, BAD_CAST "qty") == 0) {
                xmlChar* text = xmlNodeGetContent(c);
                benchmark::DoNotOptimize(text);
                xmlFree(text);
                break;
            }
        }
    });
    xmlFreeDoc(doc);
}

}  // namespace

BENCHMARK(BM_XmlCall_Libxml2ChildContent);
BENCHMARK(BM_XmlCall_GetChildContent);
BENCHMARK(BM_XmlCall_getChildContent);
BENCHMARK(BM_XmlCall_GetChildContentAnsi);
BENCHMARK(BM_XmlCall_GetChildContentByIndex);
BENCHMARK(BM_XmlCall_get_NumChildren);
BENCHMARK(BM_Parse_Libxml2)->Unit(benchmark::kMillisecond)->UseManualTime()->Apply(benchpeer::fixedRuns);
BENCHMARK(BM_Parse_Libxml2_NoBlanks)->Unit(benchmark::kMillisecond)->UseManualTime()->Apply(benchpeer::fixedRuns);
BENCHMARK(BM_Parse_Vorn)->Unit(benchmark::kMillisecond)->UseManualTime()->Apply(benchpeer::fixedRuns);
BENCHMARK(BM_Serialize_Libxml2)->Unit(benchmark::kMillisecond)->UseManualTime()->Apply(benchpeer::fixedRuns);
BENCHMARK(BM_Serialize_Vorn)->Unit(benchmark::kMillisecond)->UseManualTime()->Apply(benchpeer::fixedRuns);
BENCHMARK(BM_WideElement_Load_Vorn)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_WideElement_Copy_Vorn)->Unit(benchmark::kMillisecond)->UseManualTime();

int main(int argc, char** argv)
{
    xmlInitParser();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    xmlCleanupParser();
    return 0;
}
