// What the end-to-end run and the cost measurement share: NMEA 0183 sentences with their
// checksums, the server's HTTP API, and the server itself started on 127.0.0.1 with its
// output gathered for the messages.
'use strict'
const http = require('node:http')
const path = require('node:path')
const { spawn } = require('node:child_process')

function checksum (body) {
  let x = 0
  for (const c of body) x ^= c.charCodeAt(0)
  return x.toString(16).toUpperCase().padStart(2, '0')
}
const sentence = (body) => `$${body}*${checksum(body)}\r\n`
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms))

// GET of a route of the server at `port`: its status and body.
function get (port, route) {
  return new Promise((resolve, reject) => {
    http.get({ host: '127.0.0.1', port, path: route }, (res) => {
      let body = ''
      res.on('data', (d) => { body += d })
      res.on('end', () => resolve({ status: res.statusCode, body }))
    }).on('error', reject)
  })
}

// signalk-server from `modules` (a node_modules folder) with the configuration folder
// `config`, its HTTP API on `port`; `env`, what its environment adds. Its output gathered
// (log()), and exited(): a promise of its end.
function startServer (modules, config, port, env = {}) {
  const server = spawn(process.execPath, [path.join(modules, 'signalk-server', 'bin', 'signalk-server'),
    '-c', config, '--port', String(port)], { stdio: ['ignore', 'pipe', 'pipe'], env: { ...process.env, PORT: port, ...env } })
  let log = ''
  server.stdout.on('data', (d) => { log += d })
  server.stderr.on('data', (d) => { log += d })
  const ended = new Promise((resolve) => server.on('exit', resolve))
  return { server, log: () => log, exited: () => ended }
}

module.exports = { checksum, sentence, sleep, get, startServer }
