// Value copies, releases and array element access, each beside the plain
// C++ container doing the same work, so results read as ratios.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "script/rvalue.h"

namespace {

// Each benchmark repeats one kind of value operation over a batch of elements and reports items
// processed, so the library can show a rate per element. Most prepare their values before the
// timed loop; those that measure growth or copying build and release an array inside it. The
// baselines do the matching work on doubles, shared pointers, strings or vectors, with compiler
// barriers placed so that the optimiser cannot merge or drop the work.
constexpr int kCount = 1024;

void BM_AssignReals(benchmark::State& state) {
    std::vector<RValue> from(kCount), to(kCount);
    for (int i = 0; i < kCount; ++i) {
        RValue_InitReal(&from[i], i);
        // Gives the destination a defined kind before RValue_Assign writes over it.
        RValue_InitUndefined(&to[i]);
    }
    for (auto _ : state) {
        for (int i = 0; i < kCount; ++i)
            RValue_Assign(&to[i], &from[i]);
        // Exposes the buffer, and the clobber then makes the compiler treat its contents as read,
        // so the stores must really happen.
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_AssignReals);

void BM_Baseline_CopyDoubles(benchmark::State& state) {
    std::vector<double> from(kCount), to(kCount);
    for (int i = 0; i < kCount; ++i)
        from[i] = i;
    for (auto _ : state) {
        for (int i = 0; i < kCount; ++i) {
            to[i] = from[i];
            // A barrier after each element keeps the loop from becoming one block copy or vector
            // instructions, which would not compare with one assign call per value.
            benchmark::ClobberMemory();
        }
        benchmark::DoNotOptimize(to.data());
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_Baseline_CopyDoubles);

// Copy a shared string over a value and release it again.
void BM_AssignReleaseStrings(benchmark::State& state) {
    RValue source;
    RValue_InitString(&source, "a text of some length that is shared, not copied");
    std::vector<RValue> to(kCount);
    for (RValue& v : to)
        RValue_InitUndefined(&v);
    for (auto _ : state) {
        for (RValue& v : to)
            RValue_Assign(&v, &source);
        // The next pass assigns over these released values without initialising them again.
        for (RValue& v : to)
            RValue_Release(&v);
        benchmark::ClobberMemory();
    }
    // Drops the benchmark's own hold on the text; the copies were already released at the end of
    // each pass.
    RValue_Release(&source);
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_AssignReleaseStrings);

// Assigning and resetting only move the reference count. The text stays alive throughout because
// source keeps one reference.
void BM_Baseline_SharedPtrStrings(benchmark::State& state) {
    auto source = std::make_shared<std::string>("a text of some length that is shared, not copied");
    std::vector<std::shared_ptr<std::string>> to(kCount);
    for (auto _ : state) {
        for (auto& v : to)
            v = source;
        for (auto& v : to)
            v.reset();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_Baseline_SharedPtrStrings);

// A new string value each time: record and text are allocated and freed.
void BM_NewStrings(benchmark::State& state) {
    std::vector<RValue> to(kCount);
    for (RValue& v : to)
        RValue_InitUndefined(&v);
    for (auto _ : state) {
        for (RValue& v : to)
            RValue_SetString(&v, "fresh text");
        for (RValue& v : to)
            RValue_Release(&v);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_NewStrings);

// Two allocations per element, the string object and its 40 characters, to match a value's record
// and text.
void BM_Baseline_NewStdStrings(benchmark::State& state) {
    std::vector<std::unique_ptr<std::string>> to(kCount);
    for (auto _ : state) {
        // Longer than the small-string buffer, so each one allocates like a value's text.
        for (auto& v : to)
            v = std::make_unique<std::string>("fresh text, long enough to need the heap");
        for (auto& v : to)
            v.reset();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_Baseline_NewStdStrings);

// Fill an array from empty: every write grows the row.
void BM_ArrayFillGrowing(benchmark::State& state) {
    // The length comes from Arg, 1000 or 30000, so the rate per item at the two sizes shows how
    // the cost of growing changes with length.
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        RValue a;
        RValue_InitUndefined(&a);
        for (int j = 0; j < n; ++j) {
            RValue v;
            RValue_InitReal(&v, j);
            // Index j is the current length, so each write lands just past the end. Creating and
            // releasing the array are timed as well.
            RValue_WriteIndexed(&a, &v, j);
        }
        benchmark::DoNotOptimize(a.pRefArray);
        RValue_Release(&a);
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ArrayFillGrowing)->Arg(1000)->Arg(30000);

void BM_Baseline_VectorFillGrowing(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        std::vector<double> a;
        for (int j = 0; j < n; ++j) {
            // The same growth as a script array: exactly one more element per write.
            a.resize(static_cast<size_t>(j) + 1);
            a[static_cast<size_t>(j)] = j;
        }
        benchmark::DoNotOptimize(a.data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_Baseline_VectorFillGrowing)->Arg(1000)->Arg(30000);

// A second reference point: push_back reserves spare room as it grows, so most appends do not
// reallocate.
void BM_Baseline_VectorPushBack(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        std::vector<double> a;
        for (int j = 0; j < n; ++j)
            a.push_back(j);
        benchmark::DoNotOptimize(a.data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_Baseline_VectorPushBack)->Arg(1000)->Arg(30000);

// Overwrite every element of an existing array the holder owns.
void BM_ArrayWriteInPlace(benchmark::State& state) {
    RValue a;
    RValue_InitUndefined(&a);
    // Filled to full length before timing, so the timed writes hit elements that already exist.
    for (int j = 0; j < kCount; ++j) {
        RValue v;
        RValue_InitReal(&v, j);
        RValue_WriteIndexed(&a, &v, j);
    }
    double d = 0;
    for (auto _ : state) {
        for (int j = 0; j < kCount; ++j) {
            RValue v;
            RValue_InitReal(&v, d);
            RValue_WriteIndexed(&a, &v, j);
        }
        // Changes the value between passes, so a pass does not store what is already there.
        d += 1;
        benchmark::ClobberMemory();
    }
    RValue_Release(&a);
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_ArrayWriteInPlace);

void BM_Baseline_VectorWriteInPlace(benchmark::State& state) {
    std::vector<double> a(kCount);
    double d = 0;
    for (auto _ : state) {
        for (int j = 0; j < kCount; ++j) {
            a[static_cast<size_t>(j)] = d;
            // Forces each store to be made on its own, as in the copy baseline.
            benchmark::ClobberMemory();
        }
        d += 1;
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_Baseline_VectorWriteInPlace);

// Read every element of an array.
void BM_ArrayRead(benchmark::State& state) {
    RValue a;
    RValue_InitUndefined(&a);
    for (int j = 0; j < kCount; ++j) {
        RValue v;
        RValue_InitReal(&v, j);
        RValue_WriteIndexed(&a, &v, j);
    }
    RValue out;
    RValue_InitUndefined(&out);
    for (auto _ : state) {
        double sum = 0;
        for (int j = 0; j < kCount; ++j) {
            RValue_ReadIndexed(&out, &a, j);
            // Reads the number field directly, which is valid because every element was written as
            // a real. A pass adds 0 to 1023, giving 523776.
            sum += out.val;
        }
        benchmark::DoNotOptimize(sum);
    }
    RValue_Release(&a);
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_ArrayRead);

void BM_Baseline_VectorRead(benchmark::State& state) {
    std::vector<double> a(kCount);
    for (int j = 0; j < kCount; ++j)
        a[static_cast<size_t>(j)] = j;
    for (auto _ : state) {
        double sum = 0;
        for (int j = 0; j < kCount; ++j) {
            // Makes the compiler assume the elements may have changed, so each one is loaded
            // separately and the sum is not vectorised or worked out once.
            benchmark::DoNotOptimize(a.data());
            sum += a[static_cast<size_t>(j)];
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_Baseline_VectorRead);

// The first write through a sharer copies the whole array once.
void BM_ArrayCopyOnWrite(benchmark::State& state) {
    RValue a;
    RValue_InitUndefined(&a);
    for (int j = 0; j < kCount; ++j) {
        RValue v;
        RValue_InitReal(&v, j);
        RValue_WriteIndexed(&a, &v, j);
    }
    RValue one;
    RValue_InitReal(&one, 1);
    for (auto _ : state) {
        RValue b;
        RValue_InitUndefined(&b);
        // Shares the array without copying it; the write on the next line is what triggers the
        // copy. The original is left unchanged, so every pass starts from the same state.
        RValue_Assign(&b, &a);
        RValue_WriteIndexed(&b, &one, 0);
        benchmark::DoNotOptimize(b.pRefArray);
        RValue_Release(&b);
    }
    RValue_Release(&a);
    // Only one element is written per pass, but the copy touches all of them, so the whole array
    // is counted.
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_ArrayCopyOnWrite);

void BM_Baseline_VectorCopy(benchmark::State& state) {
    std::vector<double> a(kCount);
    for (int j = 0; j < kCount; ++j)
        a[static_cast<size_t>(j)] = j;
    for (auto _ : state) {
        // A vector copies at once and not at the first write, so copy and write together match the
        // engine's pair of calls.
        std::vector<double> b = a;
        b[0] = 1;
        benchmark::DoNotOptimize(b.data());
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_Baseline_VectorCopy);

}  // namespace

BENCHMARK_MAIN();
