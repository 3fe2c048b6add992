-- wrk script: signs each request with the session token given in KIVO_BENCH_TOKEN (when set) and
-- prints one machine-readable line with throughput and latency percentiles (milliseconds).
local token = os.getenv("KIVO_BENCH_TOKEN")
if token and token ~= "" then
  wrk.headers["Authorization"] = "Bearer " .. token
end

function done(summary, latency, requests)
  local e = summary.errors
  local seconds = summary.duration / 1e6
  io.write(string.format(
    "KIVO_RESULT rps=%.1f p50=%.3f p99=%.3f requests=%d errors=%d non2xx=%d kinds=connect:%d,read:%d,write:%d,timeout:%d\n",
    summary.requests / seconds, latency:percentile(50) / 1000, latency:percentile(99) / 1000,
    summary.requests, e.connect + e.read + e.write + e.timeout, e.status, e.connect, e.read, e.write, e.timeout))
end
