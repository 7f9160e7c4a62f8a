#pragma once

#include "acquisition/bench.h"
#include "graph/trend_graph.h"
#include "records/record_files.h"
#include "windows/app_services.h"

namespace quillon {

// The program's parts below the windows, put together once: the run's record files,
// the trend graph's state and the bench that owns the connection controller and the
// run. The program (and each test of whole windows) makes one and hands it to the main
// window, which shows it.
struct BenchAssembly {
    explicit BenchAssembly(const AppServices& services)
        : records(services.folder),
          graph(services.state),
          bench(Bench::Parts{services.state, services.transport, services.clock, services.events,
                             services.dialogs, records},
                services.run_threading) {}

    RecordFiles records;
    TrendGraph graph;
    Bench bench;
};

}  // namespace quillon
