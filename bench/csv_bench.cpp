// CSV load and save of a 100 MB file: the Csv class against python's csv
// module run as a process (/usr/bin/python3) on the same file. Loading
// reads every cell (python's reader parses them all, the grid cuts them on
// demand): BM_CsvLoad_Vorn asks for each cell through the public face
// (VnCsv::GetCell, one public method call per cell, as an application
// walking the grid does), BM_CsvLoadGrid_Vorn through the grid without the
// method frame, BM_CsvLoadOnly_Vorn not at all. Saving writes the loaded
// table back as a file. Each library case follows its peer and reports the
// speed ratio (vs_python, above 1 is faster) and each side's best, median
// and worst run with the library's median and worst against python's
// median (RunStats.h); VORN_BENCH_RUNS sets the runs of the load and save
// rows (2 without it). The python save is timed by the process itself
// around its writer, so that its start-up and load stay out of it.
//
// BM_CsvCall_* time one public call on a small loaded grid: the fixed cost
// of a method that does little (object lock, log context, LastMethodSuccess
// and the string conversions of the face). Time is ns per call; vs_goal is
// 100 ns / that time (at least 1: within the goal of 100 ns a call).
// BM_CsvCall_get_NumRows, a property without the frame, is the floor: a
// busy machine raises every row alike, so compare the rows of one run.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "CallCost.h"
#include "PeerRates.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "VnCsv.h"
#include "VnString.h"
#include "util/ClsCsv.h"

namespace {

using benchcall::callRow;
using benchpeer::peerRate;
using benchpeer::peerRuns;
using benchpeer::RunTimes;
using Clock = std::chrono::steady_clock;

constexpr size_t kTargetBytes = 100u * 1024 * 1024;

struct CsvFile {
    std::string dir, path;
    size_t size = 0;
    CsvFile()
    {
        char tmpl[] = "/tmp/vn-csvbench-XXXXXX";
        dir = mkdtemp(tmpl) ? tmpl : "/tmp";
        path = dir + "/big.csv";
        FILE* f = std::fopen(path.c_str(), "wb");
        // Rows of ten cells: numbers, plain words, quoted cells with the
        // delimiter, doubled quotes and now and then a line break.
        std::string row;
        char buf[64];
        for (unsigned long i = 0; size < kTargetBytes; ++i) {
            row.clear();
            std::snprintf(buf, sizeof(buf), "%lu,%lu.%02lu,", i, (i * 7919) % 100000, i % 100);
            row += buf;
            row += "customer-";
            row += std::to_string(i % 977);
            row += ",\"Street ";
            row += std::to_string(i % 311);
            row += ", Town\",";
            row += (i % 13 == 0) ? "\"said \"\"yes\"\"\"," : "plain text here,";
            row += (i % 101 == 0) ? "\"two\nlines\"," : "single,";
            row += "2024-05-17,ok,";
            row += std::to_string(i % 2);
            row += ",end\r\n";
            std::fwrite(row.data(), 1, row.size(), f);
            size += row.size();
        }
        std::fclose(f);
    }
    ~CsvFile()
    {
        std::string cmd = "rm -rf '" + dir + "'";
        if (std::system(cmd.c_str()) != 0)
            std::fprintf(stderr, "cleanup failed\n");
    }
};

CsvFile& file()
{
    static CsvFile f;
    return f;
}

// Times body() per iteration, each run into runs.
template <typename Body>
double runTimed(benchmark::State& state, RunTimes& runs, Body body)
{
    double secs = 0;
    runs.clear();
    for (auto _ : state) {
        auto start = Clock::now();
        body();
        const double t = std::chrono::duration<double>(Clock::now() - start).count();
        secs += t;
        runs.add(t);
    }
    double bytes = static_cast<double>(state.iterations()) * static_cast<double>(file().size);
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    return secs > 0 ? bytes / secs : 0.0;
}

void report(benchmark::State& state, const std::string& key, double rate, const RunTimes& runs)
{
    benchpeer::reportAgainstPeer(state, "vs_python", key, rate, runs);
}

bool python(const std::string& code)
{
    std::string cmd = "/usr/bin/python3 -c \"" + code + "\" '" + file().path + "' '" + file().dir + "/py.csv'";
    return std::system(cmd.c_str()) == 0;
}

const char kPyLoad[] = "import csv,sys; rows=list(csv.reader(open(sys.argv[1],newline='',encoding='utf-8')))";
const char kPySave[] = "import csv,sys,time; rows=list(csv.reader(open(sys.argv[1],newline='',encoding='utf-8')));"
                       " t=time.perf_counter(); f=open(sys.argv[2],'w',newline='',encoding='utf-8');"
                       " csv.writer(f).writerows(rows); f.close(); print(time.perf_counter()-t)";

// Every cell of the table through the public face, as an application
// reading it would.
size_t readAll(VnCsv& csv)
{
    size_t n = 0;
    VnString cell;
    for (int r = 0, rows = csv.get_NumRows(); r < rows; ++r)
        for (int c = 0, cols = csv.GetNumCols(r); c < cols; ++c) {
            csv.GetCell(r, c, cell);
            n += cell.getSizeUtf8();
        }
    return n;
}

void BM_CsvLoad_Python(benchmark::State& state)
{
    file();
    peerRate("load") = runTimed(state, peerRuns("load"), [&] {
        if (!python(kPyLoad))
            state.SkipWithError("python");
    });
}

// LoadFile2 of the file, then read's pass over the cells.
template <typename Read>
void vornLoad(benchmark::State& state, Read read)
{
    RunTimes runs;
    double rate = runTimed(state, runs, [&] {
        VnCsv csv;
        if (!csv.LoadFile2(file().path.c_str(), "utf-8"))
            state.SkipWithError("LoadFile2");
        benchmark::DoNotOptimize(read(csv));
    });
    report(state, "load", rate, runs);
}

// The same through the grid's own cell reads, without the public method
// frame (lock, log context) around every cell.
size_t readAllGrid(VnCsv& face)
{
    size_t n = 0;
    StringBuffer cell;
    _vnGrid& g = static_cast<ClsCsv*>(face.getImpl())->grid();
    for (int r = 0, rows = g.numRows(); r < rows; ++r)
        for (int c = 0, cols = g.numColumns(r); c < cols; ++c) {
            g.getCell(r, c, cell);
            n += cell.getSize();
        }
    return n;
}

// Every cell through the public GetCell (the lock and log context of a
// public method around each), through the grid, or none (the load alone).
void BM_CsvLoad_Vorn(benchmark::State& state) { vornLoad(state, readAll); }
void BM_CsvLoadGrid_Vorn(benchmark::State& state) { vornLoad(state, readAllGrid); }
void BM_CsvLoadOnly_Vorn(benchmark::State& state)
{
    vornLoad(state, [](VnCsv&) { return 0; });
}

void BM_CsvSave_Python(benchmark::State& state)
{
    file();
    // The process loads the file, then times its own writerows and close:
    // the save alone, without the start-up and the load.
    const std::string cmd = std::string("/usr/bin/python3 -c \"") + kPySave + "\" '" + file().path + "' '" +
                            file().dir + "/py.csv'";
    double saveSecs = 0;
    RunTimes& runs = peerRuns("save");
    runs.clear();
    for (auto _ : state) {
        FILE* p = popen(cmd.c_str(), "r");
        double secs = 0;
        if (!p || std::fscanf(p, "%lf", &secs) != 1)
            state.SkipWithError("python");
        if (p)
            pclose(p);
        saveSecs += secs;
        runs.add(secs);
        state.SetIterationTime(secs);
    }
    double bytes = static_cast<double>(state.iterations()) * static_cast<double>(file().size);
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    peerRate("save") = saveSecs > 0 ? bytes / saveSecs : 0.0;
}

void BM_CsvSave_Vorn(benchmark::State& state)
{
    XString path, out, charset;
    path.setFromUtf8(file().path.c_str());
    out.setFromUtf8((file().dir + "/vorn.csv").c_str());
    charset.setFromUtf8("utf-8");
    ClsCsv* csv = ClsCsv::createNewCls();
    csv->LoadFile2(path, charset);
    RunTimes runs;
    double rate = runTimed(state, runs, [&] {
        if (!csv->SaveFile2(out, charset))
            state.SkipWithError("SaveFile2");
    });
    csv->deleteSelf();
    report(state, "save", rate, runs);
}

// ---- one public call ----

// Three rows of four cells; the calls read row 1, column 2.
struct SmallCsv {
    VnCsv csv;
    SmallCsv() { csv.LoadFromString("id,name,city,zip\r\n1,Ann,Oslo,0150\r\n2,Bob,Rome,00184\r\n"); }
};

void BM_CsvCall_GetCell(benchmark::State& state)
{
    SmallCsv t;
    VnString out;
    callRow(state, [&] { benchmark::DoNotOptimize(t.csv.GetCell(1, 2, out)); });
}

void BM_CsvCall_getCell(benchmark::State& state)
{
    SmallCsv t;
    callRow(state, [&] { benchmark::DoNotOptimize(t.csv.getCell(1, 2)); });
}

// A property getter: no method frame, the reference for the rows above.
void BM_CsvCall_get_NumRows(benchmark::State& state)
{
    SmallCsv t;
    callRow(state, [&] { benchmark::DoNotOptimize(t.csv.get_NumRows()); });
}

}  // namespace

BENCHMARK(BM_CsvCall_GetCell);
BENCHMARK(BM_CsvCall_getCell);
BENCHMARK(BM_CsvCall_get_NumRows);
BENCHMARK(BM_CsvLoad_Python)->Unit(benchmark::kMillisecond)->UseRealTime()->Apply(benchpeer::runsOr<2>);
BENCHMARK(BM_CsvLoad_Vorn)->Unit(benchmark::kMillisecond)->UseRealTime()->Apply(benchpeer::runsOr<2>);
BENCHMARK(BM_CsvLoadGrid_Vorn)->Unit(benchmark::kMillisecond)->UseRealTime()->Apply(benchpeer::runsOr<2>);
BENCHMARK(BM_CsvLoadOnly_Vorn)->Unit(benchmark::kMillisecond)->UseRealTime()->Apply(benchpeer::runsOr<2>);
BENCHMARK(BM_CsvSave_Python)->Unit(benchmark::kMillisecond)->UseManualTime()->Apply(benchpeer::runsOr<2>);
BENCHMARK(BM_CsvSave_Vorn)->Unit(benchmark::kMillisecond)->UseRealTime()->Apply(benchpeer::runsOr<2>);

BENCHMARK_MAIN();
