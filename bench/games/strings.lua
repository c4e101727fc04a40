-- Numbers made text and measured, 5,000,000 times.
local n = 0
for i = 0, 5000000 - 1 do
  n = n + #tostring(i)
end
print(n)
