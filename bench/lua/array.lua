-- Array fills: 30 fresh arrays of 32000 elements, element i set to i. Lua
-- tables fill from index 1 upward.
local function run()
  local a
  local n = 0
  while n < 30 do
    a = {}
    local i = 1
    while i <= 32000 do
      a[i] = i
      i = i + 1
    end
    n = n + 1
  end
  return a
end

run()
local best = math.huge
for _ = 1, 5 do
  local t = os.clock()
  run()
  best = math.min(best, os.clock() - t)
end
print(string.format("%.9f", best))
