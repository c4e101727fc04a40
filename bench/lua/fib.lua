-- Recursive Fibonacci of 27.
local function fib(n)
  if n < 2 then
    return n
  end
  return fib(n - 1) + fib(n - 2)
end

local function run()
  return fib(27)
end

run()
local best = math.huge
for _ = 1, 5 do
  local t = os.clock()
  run()
  best = math.min(best, os.clock() - t)
end
print(string.format("%.9f", best))
