// Distributing one fetch reply of a 20-channel scan into its channels.
#include <benchmark/benchmark.h>

#include <QLocale>
#include <QString>
#include <QStringList>

#include "acquisition/reading_distribution.h"

namespace {

QString twenty_channel_reply() {
    QStringList readings;
    for (int c = 0; c < 20; ++c) {
        readings << QStringLiteral("+1.2345%1E-01").arg(c, 2, 10, QChar(u'0'));
    }
    return readings.join(u',');
}

quillon::ChannelPlan twenty_channel_plan() {
    quillon::ChannelPlan plan;
    plan.channel_count = 20;
    plan.measuring.fill(true);
    return plan;
}

void BM_DistributeTwentyChannelScan(benchmark::State& state) {
    const QString reply = twenty_channel_reply();
    const quillon::ChannelPlan plan = twenty_channel_plan();
    const QStringList times = {QStringLiteral("2024/05/01 10:00:00")};
    for (auto _ : state) {
        auto distribution = quillon::distribute_reply(reply, plan, 0, times);
        benchmark::DoNotOptimize(distribution);
    }
}
BENCHMARK(BM_DistributeTwentyChannelScan);

// The same scan with every channel a current channel converted through its shunt.
void BM_DistributeAndConvertTwentyCurrents(benchmark::State& state) {
    const QString reply = twenty_channel_reply();
    const quillon::ChannelPlan plan = twenty_channel_plan();
    const QStringList times = {QStringLiteral("2024/05/01 10:00:00")};
    // A comma locale: the converted currents still carry a decimal point.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    for (auto _ : state) {
        auto distribution = quillon::distribute_reply(reply, plan, 0, times);
        for (QString& reading : distribution.scans.front().readings) {
            reading = quillon::convert_current(reading, 10.0, 0.001);
        }
        benchmark::DoNotOptimize(distribution);
    }
    QLocale::setDefault(QLocale::c());
}
BENCHMARK(BM_DistributeAndConvertTwentyCurrents);

}  // namespace
