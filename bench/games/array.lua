-- Fill then sum an array of 5,000,000 elements held by an object table.
-- Lua's arrays start at 1: element i holds i - 1, so that the sum is the
-- runner's.
local n = 5000000
local obj = {}
obj.a = {}
for i = 1, n do
  obj.a[i] = i - 1
end
local s = 0
for i = 1, n do
  s = s + obj.a[i]
end
print(s)
