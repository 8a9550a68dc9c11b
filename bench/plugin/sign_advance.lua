-- wrk script: a page's SOF_SignAdvance (PKCS#7, the PIN in the request) over
-- 1 KB of text; answers that are not a success are counted.
local text = string.rep("0123456789abcdef", 64)
wrk.method = "POST"
wrk.body = "label=SOF_SignAdvance&AuthType=P7&Pwd=774209&Srcdata=" .. text
wrk.headers["Content-Type"] = "application/x-www-form-urlencoded"

local threads = {}
function setup(thread) table.insert(threads, thread) end
function init(args) failed = 0 end
function response(status, headers, body)
  if not string.find(body, '"retCode":"0"', 1, true) then failed = failed + 1 end
end
function done(summary, latency, requests)
  local n = 0
  for _, t in ipairs(threads) do n = n + t:get("failed") end
  io.write(string.format("failed answers: %d\n", n))
end
