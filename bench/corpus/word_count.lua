local words = {"the", "quick", "brown", "fox", "jumps", "over", "lazy", "dog", "and", "runs", "away", "from", "a", "hunter"}
local b = {}
for i = 0, SIZE - 1 do b[#b + 1] = words[(i * 7 + math.floor(i / 3)) % 14 + 1] .. " " end
local text = table.concat(b)
local counts, distinct = {}, 0
for w in text:gmatch("%S+") do
  local c = counts[w]
  if c then counts[w] = c + 1 else counts[w] = 1 distinct = distinct + 1 end
end
local best = 0
for i = 1, 14 do
  local c = counts[words[i]]
  if c then best = math.max(best, c * 100 + (i - 1)) end
end
return best + distinct * 1000000
