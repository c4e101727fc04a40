-- An empty counting loop of 10^7, written as the bytecode program is: a
-- local counter, a test and an increment.
local function run()
  local i = 0
  while i < 10000000 do
    i = i + 1
  end
  return i
end

run()
local best = math.huge
for _ = 1, 5 do
  local t = os.clock()
  run()
  best = math.min(best, os.clock() - t)
end
print(string.format("%.9f", best))
