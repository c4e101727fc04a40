-- Instance variables: self.x += other.y; other.y += 1, 10^6 times, with self
-- and other two instance tables.
local function run(self, other)
  self.x = 0
  other.y = 0
  local i = 0
  while i < 1000000 do
    self.x = self.x + other.y
    other.y = other.y + 1
    i = i + 1
  end
  return self.x
end

local a, b = {}, {}
run(a, b)
local best = math.huge
for _ = 1, 5 do
  local t = os.clock()
  run(a, b)
  best = math.min(best, os.clock() - t)
end
print(string.format("%.9f", best))
