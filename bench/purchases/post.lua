-- wrk script: every thread (one connection each) posts purchases of its own product from its own
-- supplier, half paid, so the clients never wait for each other's rows. KIVO_BENCH_TOKEN signs the
-- requests; KIVO_BENCH_PAIRS lists "product:supplier" pairs, one per thread. Prints one line with the
-- purchases answered 200 and the latency percentiles (milliseconds).
local token = os.getenv("KIVO_BENCH_TOKEN")
local pairsList = {}
for product, supplier in string.gmatch(os.getenv("KIVO_BENCH_PAIRS") or "", "(%d+):(%d+)") do
  table.insert(pairsList, { product = product, supplier = supplier })
end

local counter = 0
function setup(thread)
  counter = counter + 1
  thread:set("slot", counter)
end

function init(args)
  local pair = pairsList[((slot - 1) % #pairsList) + 1]
  wrk.method = "POST"
  wrk.headers["Content-Type"] = "application/json"
  wrk.headers["Authorization"] = "Bearer " .. token
  wrk.body = string.format(
    '{"supplier_id":"%s","purchase_date":"2026-12-01","paid_amount":"500","total_amount":1000,' ..
    '"items":[{"product_id":"%s","quantity":"2","unit_price":"500"}]}', pair.supplier, pair.product)
end

function done(summary, latency, requests)
  local e = summary.errors
  local seconds = summary.duration / 1e6
  local ok = summary.requests - e.status
  io.write(string.format("KIVO_RESULT ok=%d rate=%.1f refused=%d errors=%d p50=%.3f p99=%.3f\n", ok, ok / seconds,
    e.status, e.connect + e.read + e.write + e.timeout, latency:percentile(50) / 1000, latency:percentile(99) / 1000))
end
