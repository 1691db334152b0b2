"""Helpers for the integration tests: fixture hosts, stand-in daemon, bridge."""
