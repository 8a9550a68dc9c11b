-- wrk script: a mix of the labels a page calls after its login, in turn;
-- answers that are not a success are counted.
local bodies = {
  "label=SOF_GetVersion",
  "label=SOF_IsLogin&KeySN=null",
  "label=SOF_GetCertInfoA&certType=2",
  "label=SOF_SignAfterLogin&AuthType=P7&Srcdata=mixed run",
  "label=SOF_SignAfterLogin&AuthType=P1&Srcdata=mixed run",
  "label=SOF_BatchSign&AuthType=P7&SignNum=3&BatchData=a#b#c",
  "label=SOF_GetCertAndSeal&certType=1&keyin=true",
  "label=SOF_GetSealData",
}
local next = 1
local threads = {}
function setup(thread) table.insert(threads, thread) end
function init(args) failed = 0 end
function request()
  local body = bodies[next]
  next = next % #bodies + 1
  return wrk.format("POST", "/", {["Content-Type"] = "application/x-www-form-urlencoded"}, body)
end
function response(status, headers, body)
  if not string.find(body, '"retCode":"0"', 1, true) then failed = failed + 1 end
end
function done(summary, latency, requests)
  local n = 0
  for _, t in ipairs(threads) do n = n + t:get("failed") end
  io.write(string.format("failed answers: %d\n", n))
end
