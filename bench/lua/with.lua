-- A with block over 1,000 instances calling a builtin on each one's own
-- variable, 1,000 passes: a loop over the instance tables calling a library
-- function.
local abs = math.abs

local function run(instances)
  local n = 0
  while n < 1000 do
    for _, inst in ipairs(instances) do
      abs(inst.x)
    end
    n = n + 1
  end
  return n
end

local instances = {}
for k = 1, 1000 do
  instances[k] = { x = -k }
end

run(instances)
local best = math.huge
for _ = 1, 5 do
  local t = os.clock()
  run(instances)
  best = math.min(best, os.clock() - t)
end
print(string.format("%.9f", best))
