-- Neovim's own client against tarvo-lsp: a makefile is opened, and the
-- diagnostics, a definition, a hover and a completion are what the editor
-- received. Neovim 0.7 has no vim.lsp.start: start_client and
-- buf_attach_client are its way. Any failure ends Neovim with status 1.
local server = os.getenv("TARVO_LSP")
local dir = os.getenv("PROJECT")
local failures = 0

local function check(what, ok, detail)
  if not ok then
    failures = failures + 1
    io.stderr:write("FAIL " .. what .. ": " .. vim.inspect(detail) .. "\n")
  end
end

vim.cmd("edit " .. dir .. "/makefile")
local buffer = vim.api.nvim_get_current_buf()
local client = vim.lsp.start_client({ name = "tarvo-lsp", cmd = { server }, root_dir = dir })
check("the client starts", client ~= nil, client)
vim.lsp.buf_attach_client(buffer, client)

local arrived = vim.wait(20000, function() return #vim.diagnostic.get(buffer) > 0 end, 20)
local diagnostics = vim.diagnostic.get(buffer)
check("diagnostics arrive", arrived, diagnostics)
local warning = diagnostics[1] or {}
check("the warning's line and column", warning.lnum == 1 and warning.col == 9, warning)
check("the warning's text", (warning.message or ""):find("further down", 1, true), warning)

local function ask(method, line, character)
  local params = {
    textDocument = { uri = vim.uri_from_bufnr(buffer) },
    position = { line = line, character = character },
  }
  local answers = vim.lsp.buf_request_sync(buffer, method, params, 20000) or {}
  local answer = answers[client] or {}
  check(method .. " is answered", answer.err == nil and answer.result ~= nil, answer)
  return answer.result or {}
end

local definition = ask("textDocument/definition", 4, 3)
local target = definition[1] or definition
check("the definition is in the included file", (target.uri or ""):match("/defs%.mk$"), definition)
check("the definition's line", target.range and target.range.start.line == 0, definition)

local hover = ask("textDocument/hover", 4, 3)
local text = hover.contents and hover.contents.value or ""
check("the hover gives the value", text:find("gcc", 1, true), hover)

local completion = ask("textDocument/completion", 4, 3)
local labels = {}
for _, item in ipairs(completion.items or completion) do labels[item.label] = true end
check("the completion offers the macros", labels["CC"] and labels["LATE"], completion)

vim.lsp.stop_client(client)
os.exit(failures == 0 and 0 or 1)
