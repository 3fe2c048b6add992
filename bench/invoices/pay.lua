-- wrk script: every thread (one connection each) records one customer payment for each customer of its
-- own block in turn, so no two clients ever wait for the same customer's lock; each payment settles all
-- of that customer's open invoices. A thread whose block is done stops (wrk still runs for its whole
-- duration, so such a thread would lower the rate: the result line counts them as `exhausted`).
-- KIVO_BENCH_TOKEN signs the requests; KIVO_BENCH_FIRST_CUSTOMER is the first customer id of the first
-- block, KIVO_BENCH_PER_CLIENT the size of a block (ids are consecutive); KIVO_BENCH_AMOUNT the amount.
-- Prints one line with the payments answered 200 and the latency percentiles (milliseconds).
local token = os.getenv("KIVO_BENCH_TOKEN")
local first = tonumber(os.getenv("KIVO_BENCH_FIRST_CUSTOMER"))
local perClient = tonumber(os.getenv("KIVO_BENCH_PER_CLIENT"))
local amount = os.getenv("KIVO_BENCH_AMOUNT")

local threads = {}
function setup(thread)
  thread:set("slot", #threads)
  table.insert(threads, thread)
end

-- Per thread: payments answered, and answered 200; whether the request in flight is a payment.
answered, paid = 0, 0
local paying = false
local headers = { ["Content-Type"] = "application/json", ["Authorization"] = "Bearer " .. token }

-- The customer follows the answers, not the calls: wrk calls request() once more than it sends (on the
-- first thread, to check the script) and again after a reconnection, and neither may skip a customer.
function request()
  if answered >= perClient then
    -- Done: the thread stops, but wrk still wants a request, so it gets a harmless read.
    paying = false
    wrk.thread:stop()
    return wrk.format("GET", wrk.path:gsub("/customer%-payments$", "/health"), headers, nil)
  end
  paying = true
  return wrk.format("POST", nil, headers, string.format(
    '{"customer_id":%d,"payment_date":"","amount":"%s","payment_method":"نقداً","notes":"دفعة قياس"}',
    first + slot * perClient + answered, amount))
end

function response(status, headers, body)
  if not paying then return end
  paying = false
  answered = answered + 1
  if status == 200 then paid = paid + 1 end
  if answered >= perClient then wrk.thread:stop() end
end

function done(summary, latency, requests)
  local e = summary.errors
  local seconds = summary.duration / 1e6
  local ok, refused, exhausted = 0, 0, 0
  for _, thread in ipairs(threads) do
    ok = ok + thread:get("paid")
    refused = refused + thread:get("answered") - thread:get("paid")
    if thread:get("answered") >= perClient then exhausted = exhausted + 1 end
  end
  io.write(string.format("KIVO_RESULT ok=%d rate=%.1f refused=%d errors=%d exhausted=%d p50=%.3f p99=%.3f\n", ok,
    ok / seconds, refused, e.connect + e.read + e.write + e.timeout, exhausted, latency:percentile(50) / 1000,
    latency:percentile(99) / 1000))
end
