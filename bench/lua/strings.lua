-- String concatenation: 10^4 strings, each built by appending one character
-- 100 times.
local function run()
  local i = 0
  local s
  while i < 10000 do
    s = ""
    local j = 0
    while j < 100 do
      s = s .. "x"
      j = j + 1
    end
    i = i + 1
  end
  return s
end

run()
local best = math.huge
for _ = 1, 5 do
  local t = os.clock()
  run()
  best = math.min(best, os.clock() - t)
end
print(string.format("%.9f", best))
